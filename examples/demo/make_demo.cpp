// Builds the demo installer: the stub with a payload whose intro picture is drawn here.
// Until the packing tool exists, this is how the demo is made.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress/literal_stream.h"
#include "pack/payload_writer.h"

namespace {

// Draws on a text screen of 80 by 25 cells, two bytes a cell: the character, then its attribute,
// with the background in the high four bits and the foreground in the low four. It holds a
// reference, so each put goes straight into the caller's array.
struct Picture {
    std::array<std::uint8_t, 4000>& cells;
    void put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
        // Anything off the screen is dropped, so callers need not clip; without this a column of
        // 80 would land on the next row.
        if (col < 0 || col >= 80 || row < 0 || row >= 25) return;
        // Column 14 of row 4 is cell 334, so its character is byte 668 and its attribute byte 669.
        cells[std::size_t((row * 80 + col) * 2)] = ch;
        cells[std::size_t((row * 80 + col) * 2 + 1)] = attr;
    }
    void text(int col, int row, const char* s, std::uint8_t attr) {
        for (; *s != '\0'; ++s) put(col++, row, std::uint8_t(*s), attr);
    }
};

// Paints from back to front, each part over the one before: background, frame, shadow, then the
// texts. The background covers all 2000 cells, so nothing of the array's earlier content shows.
void draw_intro(std::array<std::uint8_t, 4000>& cells) {
    Picture pic{cells};
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) pic.put(col, row, 0xB1, row < 12 ? 0x19 : 0x13);
    // A double frame with a shadow.
    const int left = 14, top = 4, right = 65, bottom = 18;
    for (int row = top; row <= bottom; ++row)
        for (int col = left; col <= right; ++col) {
            std::uint8_t ch = ' ';
            // The order matters: a corner matches the edge tests as well, so the corner tests come
            // last and win. The top left cell goes from 0xCD to 0xBA to 0xC9.
            if (row == top || row == bottom) ch = 0xCD;
            if (col == left || col == right) ch = 0xBA;
            if (row == top && col == left) ch = 0xC9;
            if (row == top && col == right) ch = 0xBB;
            if (row == bottom && col == left) ch = 0xC8;
            if (row == bottom && col == right) ch = 0xBC;
            pic.put(col, row, ch, 0x1F);
        }
    // The shadow falls one row down and two columns right: row 19 from column 16 to 67, then
    // columns 66 and 67 beside the frame.
    for (int col = left + 2; col <= right + 2; ++col) pic.put(col, bottom + 1, 0xDB, 0x08);
    for (int row = top + 1; row <= bottom + 1; ++row) {
        pic.put(right + 1, row, 0xDB, 0x08);
        pic.put(right + 2, row, 0xDB, 0x08);
    }
    pic.text(left + 17, top + 2, "V A N T R E L", 0x1E);
    pic.text(left + 12, top + 3, "the demonstration setup", 0x1B);
    // The sixteen colours, as blocks and as text on each background.
    for (int colour = 0; colour < 16; ++colour) {
        // Two cells a colour, so the sixteen take columns 24 to 55.
        pic.put(left + 10 + colour * 2, top + 6, 0xDB, std::uint8_t(colour));
        pic.put(left + 11 + colour * 2, top + 6, 0xDB, std::uint8_t(colour));
        // Colours 8 to 15 set bit 7 of the attribute here, while the next line masks it off:
        // colour 9 gives 0x9F here and 0x1C there.
        pic.put(left + 10 + colour * 2, top + 7, 0xB0 + colour % 3,
                std::uint8_t(colour << 4 | 0x0F));
        pic.put(left + 11 + colour * 2, top + 7, 0x03, std::uint8_t((colour & 7) << 4 | 0x0C));
    }
    // A hex escape takes every hex digit that follows, so each one here ends at a space or another
    // backslash. A letter such as A put right after one would become part of it.
    pic.text(left + 9, top + 9,
             "\x01 \x02 \x03 \x04 \x05 \x06  \x0E  \x18\x19\x1A\x1B  \xAE\xAF  \xE0\xE1\xE3\xE4",
             0x1A);
    // Bit 7 set: blinks here, since the intro is shown before blinking is switched off.
    pic.text(left + 14, top + 12, " Press any key to start ", 0xCF);
    pic.text(left + 17, top + 13, "Escape to leave", 0x17);
}

// Fails only when the file cannot be opened, and then leaves out as it was; an empty file gives no
// bytes and true. The stream buffer's iterators keep white space, which formatted reading would
// skip.
bool read_whole(const std::string& path, pack::Bytes* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_demo STUB OUTPUT DEMO_DIR\n");
        return 2;
    }
    pack::Bytes stub;
    if (!read_whole(argv[1], &stub)) {
        std::fprintf(stderr, "make_demo: cannot read %s\n", argv[1]);
        return 1;
    }
    struct DemoFile {
        const char* source;
        const char* name;
        const char* description;
    };
    const DemoFile demo_files[] = {
        {"readme.txt", "README.TXT", "This read-me"},
        {"vantrel.txt", "VANTREL.TXT", "A few words about the installer"},
        {"order.frm", "ORDER.FRM", "An order form"},
        {"hello.bat", "HELLO.BAT", ""},
    };
    std::vector<pack::EntryFields> entries;
    // The entries keep the table's order. One source that cannot be read ends the run before
    // OUTPUT is opened, so an earlier demo stays as it was.
    for (const DemoFile& file : demo_files) {
        pack::Bytes data;
        if (!read_whole(std::string(argv[3]) + "/" + file.source, &data)) {
            std::fprintf(stderr, "make_demo: cannot read %s\n", file.source);
            return 1;
        }
        pack::EntryFields entry;
        entry.name = file.name;
        entry.description = file.description;
        entry.stream = compress::literal_stream(data);
        // The size and the CRC are those of the plain data, not of the stream made from it.
        entry.uncompressed_size = std::uint32_t(data.size());
        entry.crc = compress::crc16(data);
        // DOS packs the years since 1980 from bit 9, the month from bit 5 and the day below: 7168
        // + 192 + 15 = 7375. A fixed date keeps the demo independent of the sources' own times.
        entry.file_date = (1994 - 1980) << 9 | 6 << 5 | 15; // 1994-06-15
        entry.file_time = 10 << 11;                         // 10:00
        entries.push_back(entry);
    }

    pack::HeaderFields header;
    header.title_text = "Vantrel Demonstration Setup";
    header.default_dir = "\\VANTREL";
    header.completion_text = "The demonstration was installed.";
    header.failure_text = "The demonstration was not installed.";
    header.overwrite_mode = 2;
    // The name as installed, from the table's second column, not the source's name.
    header.readme_name = "README.TXT";
    header.closing_text = "Thank you for trying Vantrel.\r\n"
                          "This installer carries its payload behind its own program image.\r\n";
    draw_intro(header.intro_screen);

    // The header has to be complete, picture included, before the payload is made from it.
    pack::Bytes out = pack::installer_bytes(stub, pack::payload_bytes(header, entries));
    std::ofstream out_file(argv[2], std::ios::binary | std::ios::trunc);
    out_file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!out_file) {
        std::fprintf(stderr, "make_demo: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
