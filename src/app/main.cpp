/*
 * Runs the installer on platform_start's null-ended arguments, its result passing through
 * platform_finish.
 */
#include "app/installer_run.h"

int main(int argc, char** argv) {
    char** arguments = platform_start(argc, argv);
    int count = 0;
    while (arguments[count] != nullptr) ++count;
    return platform_finish(run_installer(count, arguments));
}
