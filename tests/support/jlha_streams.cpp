/*
 * Makes payload entries from real jlha output: the sources are written to a temporary directory,
 * packed by one shell command, and the archive is read back with read_lzh to cut out each
 * compressed stream. Archive members and source files are matched by position.
 */
#include "support/jlha_streams.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>

#include "pack/lzh_reader.h"
#include "support/temp_dir.h"

pack::Bytes sample_text(std::size_t size, unsigned seed) {
    // The generator's raw output is used, as the standard fixes its sequence for a seed; the same
    // seed gives the same text everywhere.
    std::mt19937 random(seed);
    const char* words[] = {"install ",  "the ",  "files ", "of ",        "Vantrel ",
                           "setup\r\n", "disk ", "drive ", "directory ", "screen "};
    pack::Bytes out;
    while (out.size() < size)
        for (const char* c = words[random() % 10]; *c != '\0' && out.size() < size; ++c)
            out.push_back(std::uint8_t(*c));
    return out;
}

std::vector<pack::EntryRecord> jlha_entries(const std::vector<SourceFile>& files) {
    std::vector<pack::EntryRecord> entries;
    if (files.empty()) return entries;
    TempDir work;
    std::string command = "cd '" + work.path() + "' && jlha ao5q archive.lzh";
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Plain names such as f0 go to the shell and the archive; the DOS name is put into the
        // entry later.
        std::string member = "f" + std::to_string(i);
        write_file(work / member, files[i].bytes);
        command += " " + member;
    }
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        // ADD_FAILURE records the failure without returning, since a function with a result cannot
        // use the fatal assertions.
        ADD_FAILURE() << "jlha is needed: " << command;
        return entries;
    }
    pack::Bytes archive = read_file(work / "archive.lzh");
    pack::LzhArchive listing = pack::read_lzh(archive);
    EXPECT_EQ(listing.error, "");
    EXPECT_EQ(listing.members.size(), files.size());
    for (std::size_t i = 0; i < listing.members.size() && i < files.size(); ++i) {
        const pack::LzhMember& member = listing.members[i];
        EXPECT_EQ(member.method, "-lh5-") << files[i].name << " is stored, not compressed";
        pack::EntryRecord entry;
        entry.name = files[i].name;
        entry.description = files[i].description;
        entry.stream.assign(archive.begin() + std::ptrdiff_t(member.data_offset),
                            archive.begin() +
                                std::ptrdiff_t(member.data_offset + member.compressed_size));
        entry.uncompressed_size = member.original_size;
        entry.crc = member.crc;
        entry.file_date = files[i].date;
        entry.file_time = files[i].time;
        entries.push_back(entry);
    }
    return entries;
}
