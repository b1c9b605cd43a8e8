// The installer stub the end-to-end tests build their installers on: the build's own
// (VANTREL_SFX), or the one VANTREL_TEST_STUB names, another processor's, which the same
// tests then run under its emulator (run_program). Each test program that includes this
// defines VANTREL_SFX.
#pragma once

#include <cstdlib>
#include <string>

#include "support/run_program.h"

inline const char* test_stub() {
    const char* named = std::getenv("VANTREL_TEST_STUB");
    return named != nullptr && *named != '\0' ? named : VANTREL_SFX;
}

// The processor and system of that stub as the installer's --version names them.
inline std::string test_stub_system() {
    return program_architecture(test_stub()) + " Linux";
}
