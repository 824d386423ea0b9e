// vyz-convert calibrate: the calibration to cores from a list of core sites, printed as the
// workbench shows it and written as a calibration file.
#pragma once

namespace vyz {

// `argv[0]` is "calibrate"; `lang` the language already chosen (0 Russian, 1 English). Returns the
// exit code: 0 done, 1 the input or the output failed, 2 the command line is wrong.
int RunCalibrate(int argc, char** argv, int lang);

} // namespace vyz
