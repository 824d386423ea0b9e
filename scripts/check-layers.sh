#!/usr/bin/env bash
# Fails when a source file includes a header of an area its own area may not depend on. A file's
# area is read from its path below src/: core/<area>/ for the widget-free program, gui/ for the
# widgets, shell/ for the main window and its controllers, cli/ for the converter. The order is
# the one src/CMakeLists.txt states:
#   core/record <- core/platform <- core/session, core/road, core/report <- core/device,
#   core/quality <- core/history, core/output <- gui <- shell <- the program; cli <- core
set -euo pipefail
cd "$(dirname "$0")/.."

core="core/record core/platform core/session core/road core/report core/device core/quality"
core="$core core/history core/output"

allowed() {
    case "$1" in
    core/record) echo "core/record" ;;
    core/platform) echo "core/record core/platform" ;;
    core/session) echo "core/record core/platform core/session" ;;
    core/road) echo "core/record core/platform core/road" ;;
    core/report) echo "core/record core/platform core/report" ;;
    core/device) echo "core/record core/platform core/session core/device" ;;
    core/quality) echo "core/record core/platform core/session core/quality" ;;
    core/history) echo "core/record core/platform core/session core/road core/quality core/history" ;;
    core/output) echo "core/record core/platform core/session core/road core/report core/quality core/output" ;;
    gui) echo "$core gui" ;;
    shell) echo "$core gui shell" ;;
    cli) echo "$core cli" ;;
    main) echo "$core gui shell" ;;
    *) echo "" ;;
    esac
}

# The area of a path below src/ ("core/quality/calibration.h" -> core/quality, "gui/lots/x.h" -> gui).
area() {
    case "$1" in
    core/*/*) local rest=${1#core/}; echo "core/${rest%%/*}" ;;
    main.cpp) echo main ;;
    */*) echo "${1%%/*}" ;;
    *) echo "" ;;
    esac
}

# Widget-free code names no header of Qt Widgets, Print Support or Charts, even one of Qt's own.
widgets='^#include <(QtWidgets|QtPrintSupport|QtCharts|QApplication|QWidget|QDialog|QMainWindow|QAction|QMenu|QLabel|QPushButton|QLineEdit|QMessageBox|QFileDialog|QPrinter|QPrintDialog|QChart)'

status=0
while IFS= read -r file; do
    rel=${file#src/}
    own=$(area "$rel")
    ok=" $(allowed "$own") "
    if [ "$ok" = "  " ]; then
        echo "check-layers: $file: area '$own' is not in the stated order" >&2
        status=1
        continue
    fi
    while IFS= read -r header; do
        dep=$(area "$header")
        case "$ok" in
        *" $dep "*) ;;
        *)
            echo "check-layers: $file includes $header: $own may not depend on ${dep:-?}" >&2
            status=1
            ;;
        esac
    done < <(sed -n 's/^#include "\([a-z_]*\/[^"]*\)".*/\1/p' "$file")
    case "$own" in
    core/*)
        if grep -nE "$widgets" "$file" >&2; then
            echo "check-layers: $file: widget-free code includes a widget header" >&2
            status=1
        fi
        ;;
    esac
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
[ $status -eq 0 ] && echo "check-layers: every include follows the order of the areas"
exit $status
