// A whole installer run on an arbitrary program file: the bytes are the payload on a scratch
// drive (scratch_drive.h), and keys press on through every dialog. The run ends, and leaves no
// temporary file behind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/installer_run.h"
#include "platform/posix/host.h"
#include "scratch_drive.h"

namespace {

// Intro, Enter at the prompt, then answers and dismissals; Escape leaves a read-me; a last
// Escape cancels a destination prompt that comes back. The script never runs out before the
// run ends: each record (at least 81 bytes of input) can ask a question and show a message at
// most, so the answers are counted from the input's size; the script is made afresh per run.
std::string keys(std::size_t size) {
    std::string k = " \r";
    k.append(2 * (size / 81) + 200, 'y');
    k += "\x1b\x1b\x1b";
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ScratchDrive& scratch = scratch_drive("installer");
    write_scratch_program(scratch, data, size);

    // Twice: as a user runs it, with the check of the whole file (which ends most mutated inputs
    // at once, as cut or damaged), and without it, so that the payload's reading and the
    // installation still meet every input.
    for (bool checked : {true, false}) {
        reset_scratch_drive(scratch);
        const std::string script = keys(size);
        keys_use_script(reinterpret_cast<const u8*>(script.data()), u32(script.size()));
        installer = InstallerRun{};
        whole_file_checked = checked;
        std::string program = scratch.program;
        char* argv[] = {program.data(), nullptr};
        run_installer(1, argv);
        if (installer.payload.file > 0) file_close(installer.payload.file);
        check_no_temporary_left(scratch);
    }
    return 0;
}
