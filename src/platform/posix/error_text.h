// The system's words for an error number, as strerror gives them in English, for the installer
// stub (which has no C library) and the packing tool alike: "Permission denied" for EACCES.
#pragma once

// The text of `error` (an errno value); "Unknown error N" for a number it does not know. The
// text lives until the next call for an unknown number.
const char* error_text(int error);
