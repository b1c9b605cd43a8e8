#include "support/installer_file.h"

#include <algorithm>

std::array<std::uint8_t, 4000> sample_intro() {
    std::array<std::uint8_t, 4000> cells{};
    for (std::size_t cell = 0; cell < 2000; ++cell) {
        // Both bytes wrap at 256; attributes first reach bit 7 at cell 10, where 10 * 13 + 3 =
        // 133.
        cells[cell * 2] = std::uint8_t(cell * 7 + 1);
        cells[cell * 2 + 1] = std::uint8_t(cell * 13 + 3);
    }
    return cells;
}

pack::HeaderFields sample_header() {
    pack::HeaderFields header;
    header.title_text = "Sample Setup";
    header.default_dir = "\\SAMPLE";
    header.completion_text = "Sample was installed.";
    header.failure_text = "Sample was not installed.";
    header.closing_text = "First line 100%\r\nSecond %s %d line\r\n";
    header.intro_screen = sample_intro();
    return header;
}

pack::Bytes stand_in_stub() {
    pack::Bytes stub(16000, 0x90);
    // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
    std::copy_n("\x7f"
                "ELF",
                4, stub.begin());
    return stub;
}

pack::Bytes image_with_payload(std::size_t stub_size, const pack::Bytes& payload) {
    pack::Bytes out(stub_size, 0);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

pack::Bytes resealed(pack::Bytes installer) {
    installer.resize(installer.size() - file_check_size);
    pack::append_file_check(installer);
    return installer;
}
