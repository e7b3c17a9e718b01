# Sorts the reports of sanitizer logs into those whose stack reaches the project's code and those
# that stay inside libraries. One line per report: "project" or "library", the log, the title.
#   awk -v build=BUILD -f sanitizer-reports.awk FILES LOG...
# FILES lists the repository's own sources (src/, tests/, bench/), a path a line.
# A frame belongs to the project when its source file is one of them (whatever prefix the compiler
# or ccache gave the path), or when it lies in a program of the build folder without a source line.
# The stacks that only say where a thread or a block came from (TSan's "created by", "Location
# is") are not counted: every thread of the project starts in its task pool.

FNR == NR { own[$0] = 1; next }

FNR == 1 { flush() }

function flush() {
    sub(/ \(pid=[0-9]+\)/, "", title)
    if (title != "") print (project ? "project" : "library") "\t" log_file "\t" title (frame != "" ? " in " frame : "")
    title = ""
    frame = ""
    project = 0
}

function start(line) {
    flush()
    title = line
    log_file = FILENAME
    counted = 1
}

function own_path(path, rest, i) {
    sub(/:[0-9]+(:[0-9]+)?$/, "", path)
    while (path != "") {
        if (path in own) return 1
        i = index(path, "/")
        if (i == 0) return 0
        path = substr(path, i + 1)
    }
    return 0
}

function look(line, rest, token) {
    rest = line
    while (match(rest, /[^ ()]+\.(cpp|cc|h|hpp)(:[0-9]+)*/)) {
        token = substr(rest, RSTART, RLENGTH)
        if (own_path(token)) return 1
        rest = substr(rest, RSTART + RLENGTH)
    }
    return build != "" && index(line, "(" build "/") > 0
}

/^WARNING: ThreadSanitizer:/ || /^==[0-9]+==ERROR: / || /^(Direct|Indirect) leak of / || /runtime error:/ {
    # LeakSanitizer's header only announces the leaks that follow, each with its stack.
    if ($0 ~ /ERROR: LeakSanitizer/) { flush(); next }
    start($0)
}

title == "" { next }

/created by .* at:|created at:|^ *Location is / { counted = 0; next }
/^ *(Previous )?(atomic )?(read|write|Read|Write|Atomic)|^ *Mutex .* acquired|freed by|allocated by|READ of|WRITE of/ { counted = 1 }
/^SUMMARY:/ { counted = 0; next }

frame == "" && /^ *#[0-9]+ / { frame = $0; sub(/^ *#[0-9]+ +(0x[0-9a-f]+ +in +)?/, "", frame); sub(/ [^ ]*$/, "", frame) }

counted && look($0) { project = 1 }

END { flush() }
