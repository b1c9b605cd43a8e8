#include "pack/author_sections.h"

#include <algorithm>

#include "payload/folder_table.h"

namespace pack {

namespace {

// A path, a NUL, then the rest: the licence's text or the program's arguments.
Bytes path_and_rest(const std::string& path, const Bytes& rest) {
    Bytes bytes(path.begin(), path.end());
    bytes.push_back(0);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

void split_path_and_rest(const Bytes& bytes, std::string* path, Bytes* rest) {
    auto nul = std::find(bytes.begin(), bytes.end(), 0);
    *path = std::string(bytes.begin(), nul);
    *rest = nul == bytes.end() ? Bytes() : Bytes(nul + 1, bytes.end());
}

} // namespace

TableSections author_sections(const AuthorFields& author) {
    TableSections sections;
    if (!author.version.empty())
        sections[section_version] = Bytes(author.version.begin(), author.version.end());
    if (!author.licence.empty())
        sections[section_licence] = path_and_rest(author.licence, author.licence_text);
    if (!author.run_program.empty())
        sections[section_run] =
            path_and_rest(author.run_program,
                          Bytes(author.run_arguments.c_str(),
                                author.run_arguments.c_str() + author.run_arguments.size() + 1));
    return sections;
}

AuthorFields author_fields(const TableSections& sections) {
    AuthorFields author;
    Bytes rest;
    if (auto at = sections.find(section_version); at != sections.end())
        author.version.assign(at->second.begin(), at->second.end());
    if (auto at = sections.find(section_licence); at != sections.end())
        split_path_and_rest(at->second, &author.licence, &author.licence_text);
    if (auto at = sections.find(section_run); at != sections.end()) {
        split_path_and_rest(at->second, &author.run_program, &rest);
        author.run_arguments.assign(rest.begin(), std::find(rest.begin(), rest.end(), 0));
    }
    return author;
}

} // namespace pack
