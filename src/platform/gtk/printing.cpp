#include "platform/gtk/printing.h"

#include <filesystem>
#include <string>
#include <utility>

#include <gtk/gtk.h>

namespace quorvel::platform::gtk {

namespace {

// Every printed page is A4 with 16 mm above and below and 14 mm at the sides; the engine
// takes the margins from the page setup, not from the page's @page rule.
GtkPageSetup* a4_page_setup() {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* a4 = gtk_paper_size_new(GTK_PAPER_NAME_A4);
    gtk_page_setup_set_paper_size(setup, a4);
    gtk_paper_size_free(a4);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 16, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 16, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 14, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 14, GTK_UNIT_MM);
    return setup;
}

// One running print; `part` is the PDF's temporary name when it prints to a file.
struct PrintJob {
    Shell* shell;
    std::string part;
    bool done = false;
};

void end_print(PrintJob* job, const char* failure) {
    if (job->done) return;
    job->done = true;
    if (!job->part.empty() && !failure) {
        std::error_code ec;
        std::filesystem::rename(job->part, job->part.substr(0, job->part.size() - 5), ec);
        if (ec) g_printerr("print: %s\n", ec.message().c_str());
    }
    if (failure) g_printerr("print failed: %s\n", failure);
    job->shell->printing = false;
    if (auto reply = std::move(job->shell->print_reply)) reply->resolve(failure ? "false" : "true");
}

void print_finished(WebKitPrintOperation*, gpointer data) { end_print(static_cast<PrintJob*>(data), nullptr); }

void print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    end_print(static_cast<PrintJob*>(data), error && error->message ? error->message : "unknown error");
}

PrintJob* start_print_job(Shell* shell, WebKitPrintOperation* operation, std::string part) {
    shell->printing = true;
    auto* job = new PrintJob{shell, std::move(part)};
    g_signal_connect(operation, "failed", G_CALLBACK(print_failed), job);
    g_signal_connect_data(operation, "finished", G_CALLBACK(print_finished), job,
                          [](gpointer p, GClosure*) { delete static_cast<PrintJob*>(p); }, GConnectFlags(0));
    GtkPageSetup* setup = a4_page_setup();
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
    return job;
}

// Straight to a PDF in $QUORVEL_PRINT_DIR (a test reads it), written under a temporary
// name and renamed when done, so a reader never sees half a file.
void print_to_pdf(Shell* shell, WebKitPrintOperation* operation) {
    const char* dir = g_getenv("QUORVEL_PRINT_DIR");
    std::filesystem::path folder = dir && *dir ? dir : g_get_tmp_dir();
    std::string part = (folder / ("print-" + std::to_string(++shell->prints) + ".pdf.part")).string();
    gchar* uri = g_filename_to_uri(part.c_str(), nullptr, nullptr);
    start_print_job(shell, operation, std::move(part));
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    webkit_print_operation_set_print_settings(operation, settings);
    webkit_print_operation_print(operation);
    g_object_unref(settings);
    g_free(uri);
}

// A person gets the print dialog, which would otherwise block the page. A print asked for
// while one runs is refused: the running one keeps the page.
gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (shell->printing) return TRUE;
    if (shell->config->automation) {
        print_to_pdf(shell, operation);
        return TRUE;
    }
    PrintJob* job = start_print_job(shell, operation, {});
    g_object_ref(operation);
    if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(shell->window)) != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
        end_print(job, nullptr);  // cancelled: nothing runs, and no "finished" follows
    g_object_unref(operation);
    return TRUE;
}

}  // namespace

void handle_prints(WebKitWebView* view, Shell& shell) { g_signal_connect(view, "print", G_CALLBACK(on_print), &shell); }

void print_page_for_automation(Shell* shell, std::unique_ptr<Responder> reply) {
    if (shell->printing) return reply->reject("print refused: a print is still running");
    shell->print_reply = std::move(reply);
    WebKitPrintOperation* operation = webkit_print_operation_new(shell->view);
    print_to_pdf(shell, operation);
    g_object_unref(operation);
}

}  // namespace quorvel::platform::gtk
