#include "pack/intro_art.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pack {

namespace {

struct Canvas {
    Screen cells{};
    int col = 0, row = 0;
    std::uint8_t attr = 0x07;
    Canvas() {
        for (std::size_t i = 0; i < cells.size(); i += 2) {
            cells[i] = ' ';
            cells[i + 1] = 0x07;
        }
    }
    void put(std::uint8_t ch) {
        if (col >= 80) {
            col = 0;
            ++row;
        }
        if (row >= 0 && row < 25 && col >= 0) {
            cells[std::size_t((row * 80 + col) * 2)] = ch;
            cells[std::size_t((row * 80 + col) * 2 + 1)] = attr;
        }
        ++col;
    }
    void erase(int from_cell, int to_cell) { // [from, to)
        for (int cell = std::max(0, from_cell); cell < std::min(2000, to_cell); ++cell) {
            cells[std::size_t(cell * 2)] = ' ';
            cells[std::size_t(cell * 2 + 1)] = attr;
        }
    }
};

// The colours of SGR 30-37 in DOS order: ANSI's red is DOS's 4, and so on.
const int ansi_to_dos[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The count of bytes to draw. For 1000 bytes whose record counts 2 comment lines, dropping the
// record leaves 872 and dropping the comment block of 5 + 2 * 64 bytes leaves 739; a Ctrl-Z within
// those ends the art sooner.
std::size_t art_length(const Bytes& art) {
    std::size_t length = art.size();
    // A SAUCE record is the last 128 bytes; comments may stand before it.
    if (length >= 128 && std::equal(art.end() - 128, art.end() - 123, "SAUCE")) {
        std::size_t comments = art[length - 128 + 104];
        length -= 128;
        // The size test comes first because length is unsigned and the iterators below must not
        // start before the file.
        if (comments > 0 && length >= 5 + comments * 64 &&
            std::equal(art.begin() + std::ptrdiff_t(length - comments * 64 - 5),
                       art.begin() + std::ptrdiff_t(length - comments * 64), "COMNT"))
            length -= 5 + comments * 64;
    }
    auto eof = std::find(art.begin(), art.begin() + std::ptrdiff_t(length), 0x1A);
    return std::size_t(eof - art.begin());
}

// Drawing stops at row 25; what follows is cut from the picture if any of it would show.
void warn_of_rows_below(const Bytes& art, std::size_t from, std::size_t end,
                        std::vector<std::string>* warnings) {
    if (warnings == nullptr) return;
    for (std::size_t i = from; i < end; ++i) {
        if (art[i] == 0x1B) { // a sequence: ESC [, parameters, one final byte
            for (++i; i < end && (art[i] == '[' || art[i] == ';' || art[i] == '?' ||
                                  (art[i] >= '0' && art[i] <= '9'));)
                ++i;
            // i is on the final byte here and the loop's own step passes it, so the m of a colour
            // change does not count as something that shows.
            continue;
        }
        if (art[i] > ' ') {
            warnings->push_back("the picture goes on below row 25; the screen shows 25 rows");
            return;
        }
    }
}

} // namespace

Screen ansi_to_screen(const Bytes& art, std::vector<std::string>* warnings) {
    Canvas canvas;
    int music = 0, not_drawn = 0;
    std::size_t end = art_length(art);
    bool bold = false, blink = false;
    int foreground = 7, background = 0;
    int saved_col = 0, saved_row = 0;
    // ESC [1;33;44m gives foreground 6, background 1 and bold, so the attribute is 1 << 4 | 6 | 8
    // = 0x1E. Blink sets the top bit.
    auto update = [&] {
        canvas.attr =
            std::uint8_t((blink ? 0x80 : 0) | background << 4 | foreground | (bold ? 8 : 0));
    };
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t c = art[i];
        if (c == 0x1B && i + 1 < end && art[i + 1] == '[') {
            std::vector<int> params;
            // -1 marks a parameter left out, which arg replaces with the command's default; a
            // written 0 stays 0.
            int value = -1;
            std::size_t j = i + 2;
            for (; j < end; ++j) {
                std::uint8_t p = art[j];
                if (p >= '0' && p <= '9') {
                    value = (value < 0 ? 0 : value) * 10 + (p - '0');
                    // Capped so that a long run of digits cannot overflow the int.
                    if (value > 9999) value = 9999;
                } else if (p == ';') {
                    params.push_back(value);
                    value = -1;
                } else if (p == '?' || p == '=') {
                    continue;
                } else {
                    break;
                }
            }
            // The last parameter has no semicolon after it. Pushing it here also means params is
            // never empty, so a bare ESC [m runs the loop once and resets the colours.
            params.push_back(value);
            if (j >= end) break;
            auto arg = [&](std::size_t k, int fallback) {
                return k < params.size() && params[k] >= 0 ? params[k] : fallback;
            };
            switch (art[j]) {
            case 'm':
                for (int p : params) {
                    if (p < 0) p = 0;
                    if (p == 0) {
                        bold = blink = false;
                        foreground = 7;
                        background = 0;
                    } else if (p == 1)
                        bold = true;
                    else if (p == 22)
                        bold = false;
                    else if (p == 5 || p == 6)
                        blink = true;
                    else if (p == 25)
                        blink = false;
                    else if (p == 7)
                        std::swap(foreground, background);
                    else if (p >= 30 && p <= 37)
                        foreground = ansi_to_dos[p - 30];
                    else if (p == 39)
                        foreground = 7;
                    else if (p >= 40 && p <= 47)
                        background = ansi_to_dos[p - 40];
                    else if (p == 49)
                        background = 0;
                    else if (p >= 90 && p <= 97) {
                        // Colours stay within 0 to 7 and brightness lives in the bold flag, so a
                        // later 30 to 37 remains bright until 0 or 22.
                        foreground = ansi_to_dos[p - 90];
                        bold = true;
                    } else if (p >= 100 && p <= 107) {
                        background = ansi_to_dos[p - 100];
                        blink = true;
                    }
                }
                update();
                break;
            case 'H':
            case 'f':
                // Positions in the art count from 1; a missing or 0 value becomes the first row or
                // column.
                canvas.row = std::clamp(arg(0, 1), 1, 25) - 1;
                canvas.col = std::clamp(arg(1, 1), 1, 80) - 1;
                break;
            case 'A':
                canvas.row = std::max(0, canvas.row - arg(0, 1));
                break;
            case 'B':
                canvas.row = std::min(24, canvas.row + arg(0, 1));
                break;
            case 'C':
                canvas.col = std::min(79, canvas.col + arg(0, 1));
                break;
            case 'D':
                canvas.col = std::max(0, canvas.col - arg(0, 1));
                break;
            case 's':
                saved_col = canvas.col;
                saved_row = canvas.row;
                break;
            case 'u':
                canvas.col = saved_col;
                canvas.row = saved_row;
                break;
            case 'J':
                if (arg(0, 0) == 2) {
                    canvas.erase(0, 2000);
                    canvas.col = canvas.row = 0;
                } else {
                    canvas.erase(canvas.row * 80 + canvas.col, 2000);
                }
                break;
            case 'K':
                // With the cursor resting at column 80 the range is empty, so a full row keeps its
                // last cell.
                canvas.erase(canvas.row * 80 + canvas.col, canvas.row * 80 + 80);
                break;
            case 'M':
            case 'N': {
                // ANSI music runs to a Ctrl-N; without one, it is a sequence like any other.
                auto end_of_music = std::find(art.begin() + std::ptrdiff_t(j),
                                              art.begin() + std::ptrdiff_t(end), 0x0E);
                if (end_of_music == art.begin() + std::ptrdiff_t(end)) {
                    ++not_drawn;
                    break;
                }
                ++music;
                // Leaves j on the Ctrl-N, so the notes between are not drawn as text.
                j = std::size_t(end_of_music - art.begin());
                break;
            }
            case 'h':
            case 'l':
                break; // modes (line wrap, the cursor, iCE colours): nothing a picture shows
            default:
                ++not_drawn; // sequences that do not draw
                break;
            }
            // The loop's step then passes the final byte. Skipping the row check below is fine, as
            // cursor moves keep the row within 0 to 24.
            i = j;
            continue;
        }
        if (c == '\r') {
            canvas.col = 0;
        } else if (c == '\n') {
            ++canvas.row;
            canvas.col = 0; // art files end their lines with CR LF or LF alone alike
        } else {
            canvas.put(c);
        }
        // Reached by a line feed or a wrap from row 24. Filling the very last cell does not come
        // here, since that wrap is still pending.
        if (canvas.row >= 25) {
            warn_of_rows_below(art, i + 1, end, warnings);
            break;
        }
    }
    if (warnings != nullptr && music > 0)
        warnings->push_back(std::to_string(music) + " ANSI music sequence" +
                            (music == 1 ? " is" : "s are") + " not played");
    if (warnings != nullptr && not_drawn > 0)
        warnings->push_back(std::to_string(not_drawn) + " ANSI sequence" +
                            (not_drawn == 1 ? " is" : "s are") + " not drawn");
    return canvas.cells;
}

Screen text_to_screen(const Bytes& text, std::uint8_t attribute,
                      std::vector<std::string>* warnings) {
    Canvas canvas;
    canvas.attr = attribute;
    // The constructor filled the cells with 0x07; this gives the blank ones the caller's attribute
    // too.
    canvas.erase(0, 2000);
    int wide_lines = 0;
    bool line_cut = false;
    const std::size_t end = std::size_t(std::find(text.begin(), text.end(), 0x1A) - text.begin());
    for (std::size_t i = 0; i < end; ++i) {
        std::uint8_t c = text[i];
        if (c == '\r') continue;
        if (c == '\n') {
            ++canvas.row;
            canvas.col = 0;
            line_cut = false;
        } else if (canvas.col >= 80) {
            // The rest of a wide line is cut, not wrapped: each line of the text stays one row.
            if (c != ' ' && c != '\t' && !line_cut) {
                // Counts a line once, and only for a visible character, so trailing blanks past
                // column 80 raise no warning.
                line_cut = true;
                ++wide_lines;
            }
        } else if (c == '\t') {
            // Puts at least one space: column 3 goes to 8, column 8 to 16. From 72 to 79 it stops
            // at 80, before put would wrap.
            do canvas.put(' ');
            while (canvas.col % 8 != 0);
        } else {
            canvas.put(c);
        }
        if (canvas.row >= 25) {
            warn_of_rows_below(text, i + 1, end, warnings);
            break;
        }
    }
    if (warnings != nullptr && wide_lines > 0)
        warnings->push_back(std::to_string(wide_lines) +
                            (wide_lines == 1 ? " line is" : " lines are") +
                            " wider than 80 columns and cut there");
    return canvas.cells;
}

Screen default_intro(const std::string& title, const std::string& version) {
    Screen cells{};
    auto put = [&](int col, int row, const std::string& text, std::uint8_t attr) {
        for (std::size_t i = 0; i < text.size() && col + int(i) < 80; ++i) {
            const std::size_t at = std::size_t(row * 80 + col + int(i)) * 2;
            cells[at] = std::uint8_t(text[i]);
            cells[at + 1] = attr;
        }
    };
    // The main screen's: a shaded backdrop, black on light grey bars, the boxes' blue.
    for (int row = 0; row < 25; ++row) put(0, row, std::string(80, '\xB1'), 0x07);
    put(0, 0, " " + title + std::string(80, ' '), 0x70);
    put(0, 24, " Vantrel v1.00" + std::string(80, ' '), 0x70);
    const std::string keys = "Press any key to begin the installation, Escape to leave.";
    const std::string shown_version = version.empty() ? "" : "Version " + version;
    const int width =
        std::min(80, int(std::max({title.size(), shown_version.size(), keys.size()})) + 6);
    const int left = (80 - width) / 2, top = 8, height = version.empty() ? 7 : 8;
    for (int row = top; row < top + height; ++row) {
        const bool edge = row == top || row == top + height - 1;
        std::string line(std::size_t(width), edge ? '\xCD' : ' ');
        line.front() = edge ? (row == top ? '\xC9' : '\xC8') : '\xBA';
        line.back() = edge ? (row == top ? '\xBB' : '\xBC') : '\xBA';
        put(left, row, line, 0x1F);
    }
    auto centred = [&](int row, std::string text, std::uint8_t attr) {
        text = text.substr(0, std::size_t(width - 4)); // inside the frame and a blank
        put(left + (width - int(text.size())) / 2, row, text, attr);
    };
    centred(top + 2, title, 0x1E);
    if (!version.empty()) centred(top + 3, shown_version, 0x1F);
    centred(top + height - 3, keys, 0x1B);
    return cells;
}

namespace {

// Everything from the first Ctrl-Z on is left out of the picture: say so where anything but
// more Ctrl-Zs (and a SAUCE record, which belongs behind one) stands after it.
void warn_of_early_end(const Bytes& file, std::vector<std::string>* warnings) {
    if (warnings == nullptr) return;
    std::size_t length = file.size();
    if (length >= 128 && std::equal(file.end() - 128, file.end() - 123, "SAUCE")) {
        length -= 128;
        std::size_t comments = file[file.size() - 128 + 104];
        if (comments > 0 && length >= 5 + comments * 64 &&
            std::equal(file.begin() + std::ptrdiff_t(length - comments * 64 - 5),
                       file.begin() + std::ptrdiff_t(length - comments * 64), "COMNT"))
            length -= 5 + comments * 64;
    }
    auto end = file.begin() + std::ptrdiff_t(length);
    auto eof = std::find(file.begin(), end, 0x1A);
    if (eof == end) return;
    std::size_t after =
        std::size_t(std::count_if(eof, end, [](std::uint8_t c) { return c != 0x1A; }));
    if (after == 0) return;
    warnings->push_back("the file holds a Ctrl-Z at byte " + std::to_string(eof - file.begin()) +
                        ", which ends the picture: the " + std::to_string(after) +
                        (after == 1 ? " byte" : " bytes") + " after it are not drawn");
}

} // namespace

Screen intro_from_file(const Bytes& file, std::vector<std::string>* warnings) {
    if (file.size() == intro_screen_size) {
        Screen dump;
        std::copy(file.begin(), file.end(), dump.begin());
        return dump;
    }
    bool ansi = file.size() >= 128 && std::equal(file.end() - 128, file.end() - 123, "SAUCE");
    for (std::size_t i = 0; i + 1 < file.size() && !ansi; ++i)
        if (file[i] == 0x1B && file[i + 1] == '[') ansi = true;
    warn_of_early_end(file, warnings);
    return ansi ? ansi_to_screen(file, warnings) : text_to_screen(file, 0x07, warnings);
}

} // namespace pack
