// The converter's lot acceptance: "vyz-convert accept" writes the lot acceptance report of a
// measurement file, "vyz-convert verify" computes a report's figures again and says whether they
// match, and --calibration / --rules add the corrected values and the verdicts to the CSV, maps and
// reports of measurement files. Without those options no conversion changes by a byte.
#pragma once

#include "core/output/record_export.h"
#include "core/quality/acceptance_rules.h"
#include "core/quality/calibration.h"
#include "core/record/archive_record.h"
#include "core/session/columns.h"

#include <optional>
#include <span>
#include <string>

namespace vyz {

// `argv[0]` is "accept" or "verify"; `lang` the language already chosen (0 Russian, 1 English).
// accept: 0 written, 1 the input or the output failed, 2 wrong command line.
// verify: 0 match, 1 mismatch, 2 the command line is wrong or the report, the file, the
// calibration or the rule set cannot be read (nothing was compared).
int RunAccept(int argc, char** argv, int lang);
int RunVerify(int argc, char** argv, int lang);

// The lines the converter's help adds for the calibration and the rules.
const char* AcceptHelp(int lang);

// The calibration and the rule set of a measurement conversion.
class LotColumns {
public:
    // Takes `arg` (and its value) when it is --calibration, --rules or --limits; a bad value ends
    // the program with exit code 2.
    bool Take(const std::string& arg, int& i, int argc, char** argv, int lang);
    // 0 when neither is given or both are read; else the exit code, the reason said: 2 for a
    // wrong option, 1 for a file that cannot be used.
    int Prepare(int lang);
    bool Active() const { return calibration_ || rules_; }
    // The derived columns of `records` (archive order), appended to `out`: the corrected
    // density, porosity and compaction when a calibration is given, the verdict when rules are.
    void Columns(std::span<const ArchiveRecord> records, bool coordinates,
                 std::vector<DerivedColumn>& out) const;

private:
    std::string calibrationPath_, rulesName_, limits_;
    int lang_ = 1;
    std::optional<analysis::CalibrationRecord> calibration_;
    std::optional<analysis::RuleSet> rules_;
};

} // namespace vyz
