#!/usr/bin/env bash
# Fails when a source file includes a header of an area its own area may not depend on. The order
# is the one src/CMakeLists.txt states:
#   data <- platform <- widgets, session <- link, report, lot, road <- history <- viewer, output,
#   analysis <- shell <- the programs
# (widgets: what every part with widgets shares, the message box; session: the committed archive,
# the column table, the file loader; lot: the analysis's plain
# statistics and limits, src/analysis/lot_statistics.* and analysis_settings.*, which the exports
# use too, and the calibration to cores, its texts, its activation for the table and the acceptance
# rules, calibration.*, calibration_texts.h, calibration_workbench_texts.h,
# calibration_activation.*, acceptance_rules.* and lot_json.*; the calibration's workbench window
# and plot are analysis; road: centrelines, stations, sampling plans; convert: the
# command-line converter).
set -euo pipefail
cd "$(dirname "$0")/.."

allowed() {
    case "$1" in
    data) echo "data" ;;
    platform) echo "data platform" ;;
    widgets) echo "data platform widgets" ;;
    session) echo "data platform session" ;;
    link) echo "data platform session link" ;;
    report) echo "data platform widgets report" ;;
    lot) echo "data platform session lot" ;;
    viewer) echo "data platform session link widgets viewer" ;;
    output) echo "data platform session report lot road output" ;;
    analysis) echo "data platform session report lot widgets road analysis" ;;
    road) echo "data platform road" ;;
    convert) echo "data platform session report lot output analysis road history convert" ;;
    history) echo "data platform session lot road history" ;;
    shell) echo "data platform session link report lot viewer output analysis history road widgets shell" ;;
    main) echo "data platform session link report lot viewer output analysis history road widgets shell" ;;
    *) echo "" ;;
    esac
}

# The area of a file below src/ ("analysis/lot_statistics.h" -> lot).
area() {
    case "$1" in
    analysis/lot_statistics.* | analysis/analysis_settings.* | analysis/calibration.* | \
        analysis/calibration_texts.h | analysis/calibration_workbench_texts.h | \
        analysis/calibration_activation.* | analysis/acceptance_rules.* | \
        analysis/acceptance_seal.* | analysis/acceptance_texts.h | analysis/acceptance_verify.* | \
        analysis/lot_json.*) echo lot ;;
    main.cpp) echo main ;;
    *) echo "${1%%/*}" ;;
    esac
}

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
            echo "check-layers: $file includes $header: $own may not depend on $dep" >&2
            status=1
            ;;
        esac
    done < <(sed -n 's/^#include "\([a-z]*\/[^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
[ $status -eq 0 ] && echo "check-layers: every include follows the order of the areas"
exit $status
