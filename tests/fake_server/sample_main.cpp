// The standalone sample server: sample_server --port P --certs DIR [--texts hostile] [--received-log FILE] [--rows N]
// --rows N: a shop of a real shop's size, N more products in the point of sale's catalog and N
// more expenses, all of which the expenses list sends whatever page size it is asked for.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "fake_server/fake_server.h"

namespace {

// Appends all rows while holding the shop's mutex, since the server is already running. Rows are
// numbered from 1 and their ids are offset by 1000000. For example, i = 7 gives sku BK-000007,
// quantity 12, sale price 17.0 and date 2025-08-08. The day is 1 + i % 28, so it stays within
// 1..28 and is valid in every month.
void add_rows(quorvel::fake::Shop& shop, long rows) {
    std::lock_guard lock(shop.mutex);
    auto& products = shop.data["pos_products"];
    auto& expenses = shop.data["expenses"];
    char code[32];
    char day[16];
    for (long i = 1; i <= rows; ++i) {
        std::snprintf(code, sizeof code, "BK-%06ld", i);
        products.push_back({{"id", 1000000 + i},
                            {"name", "منتج تجريبي " + std::to_string(i)},
                            {"sku", code},
                            {"quantity", 5 + i % 20},
                            {"sale_price", 10.0 + static_cast<double>(i % 500)},
                            {"category", "مخزون كبير"}});
        std::snprintf(day, sizeof day, "2025-%02ld-%02ld", 1 + i % 12, 1 + i % 28);
        expenses.push_back({{"id", 1000000 + i},
                            {"title", "مصروف رقم " + std::to_string(i)},
                            {"category", "تشغيل"},
                            {"amount", static_cast<double>(i % 900) + 0.5},
                            {"expense_date", day},
                            {"description", ""},
                            {"user_name", "مالك المتجر"},
                            {"created_at", std::string(day) + "T10:00:00Z"}});
    }
    // Set only after every row has been pushed, while the lock is still held.
    shop.data["expenses_whole_list"] = true;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 18443;
    std::string certs_dir;
    bool hostile = false;
    std::string received_log;
    long rows = 0;
    // Flags are read in flag/value pairs. A last flag with no value after it is ignored, and any
    // unknown flag ends the program with status 2.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--port") port = std::atoi(argv[i + 1]);
        else if (flag == "--certs") certs_dir = argv[i + 1];
        else if (flag == "--texts") hostile = std::string(argv[i + 1]) == "hostile";
        else if (flag == "--received-log") received_log = argv[i + 1];
        else if (flag == "--rows") rows = std::atol(argv[i + 1]);
        else {
            std::cerr << "usage: sample_server --port P --certs DIR\n";
            return 2;
        }
    }
    // atoi and atol give 0 for a value that is not a number, so "--port x" is refused here.
    // Without --rows, rows stays 0.
    if (certs_dir.empty() || port <= 0 || rows < 0 || rows > 1000000) {
        std::cerr << "usage: sample_server --port P --certs DIR\n";
        return 2;
    }
    try {
        // Static so the certificates outlive the server, which is given only their address.
        static quorvel::fake::Certs certs = quorvel::fake::load_certs(certs_dir);
        quorvel::fake::FakeServer server({.port = port, .sample_data = true, .certs = &certs, .hostile_texts = hostile,
                                           .received_log = received_log});
        // The extra rows go on top of the sample data the server was built with.
        if (rows > 0) add_rows(server.shop(), rows);
        std::cout << "sample server: " << server.origin() << "\n"
                  << "sample account: " << quorvel::fake::kSampleEmail << " / " << quorvel::fake::kSamplePassword
                  << std::endl;
        // Blocks here. Any exception from loading the certificates, starting the server or waiting
        // exits with status 1.
        server.wait();
    } catch (const std::exception& e) {
        std::cerr << "sample server: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
