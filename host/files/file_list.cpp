// SPDX-License-Identifier: MIT
// Files: the files a command is given, lists and patterns expanded.
#include "host/files/file_list.h"

#include <algorithm>
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

#include <cwchar>
#endif

#include "host/files/file_system.h"
#include "host/files/input_file.h"

// Turns a command's arguments into one vector of file names, in the order they are met.
// FileArguments::Take sorts out each argument: a plain name or pattern goes to AddFileArgument,
// the list after --files-from to AddListedFiles, and both append to files_. A list that fails does
// not stop Take; its message waits in error_ until Check reports it, so Check belongs after the
// last Take.
bool AddFileArgument(const std::string& argument, std::vector<std::string>* files) {
#if defined(_WIN32)
    const size_t slash = argument.find_last_of("/\\:");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (argument.find_first_of("*?", nameStart) == std::string::npos) {
        files->push_back(argument);
        return true;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(Widen(argument).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    std::vector<std::wstring> names;
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // A pattern such as "*" also matches the folder itself and its parent.
            if (name != L"." && name != L"..") names.push_back(name);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    if (names.empty()) {
        files->push_back(argument);
        return true;
    }
    // Names equal but for case are ordered by their exact characters, so the result does not
    // depend on the order the system found them in.
    std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
        const int folded = _wcsicmp(a.c_str(), b.c_str());
        return folded != 0 ? folded < 0 : a < b;
    });
    const std::string folder = argument.substr(0, nameStart);
    for (const std::wstring& name : names) files->push_back(folder + Narrow(name));
    return false;
#else
    files->push_back(argument);
    return true;
#endif
}

namespace {

// U+00E9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
void AppendUtf8(uint32_t point, std::string* text) {
    if (point < 0x80) {
        *text += char(point);
    } else if (point < 0x800) {
        *text += char(0xC0 | point >> 6);
        *text += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        *text += char(0xE0 | point >> 12);
        *text += char(0x80 | (point >> 6 & 0x3F));
        *text += char(0x80 | (point & 0x3F));
    } else {
        *text += char(0xF0 | point >> 18);
        *text += char(0x80 | (point >> 12 & 0x3F));
        *text += char(0x80 | (point >> 6 & 0x3F));
        *text += char(0x80 | (point & 0x3F));
    }
}

// A list in UTF-16 after its byte order mark, as Windows PowerShell 5.1's
// redirection writes one, as UTF-8; false when its code units do not pair.
bool FromUtf16(const uint8_t* data, size_t size, bool bigEndian, std::string* text) {
    if (size % 2) return false;
    auto unit = [&](size_t at) {
        return bigEndian ? uint32_t(data[at] << 8 | data[at + 1])
                         : uint32_t(data[at] | data[at + 1] << 8);
    };
    for (size_t at = 0; at < size; at += 2) {
        uint32_t point = unit(at);
        // A low surrogate is valid only after a high one, and the branch below consumes those.
        if (point >= 0xDC00 && point < 0xE000) return false;
        if (point >= 0xD800 && point < 0xDC00) {
            if (at + 2 >= size) return false;
            const uint32_t low = unit(at + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
            at += 2;
        }
        AppendUtf8(point, text);
    }
    return true;
}

}  // namespace

// Both failures return before the first name is added, so `files` is then unchanged.
bool AddListedFiles(const std::string& list, std::vector<std::string>* files, std::string* error) {
    InputFile input;
    std::string why;
    if (!input.Open(list, &why)) {
        *error = "vellum: --files-from " + Printable(list) + ": " + why;
        return false;
    }
    const char* begin = reinterpret_cast<const char*>(input.data());
    const char* end = begin + input.size();
    std::string converted;
    const uint8_t* bytes = input.data();
    // This must come before the search for NUL, since ASCII text in UTF-16 has a zero byte in
    // every unit.
    if (input.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        if (!FromUtf16(bytes + 2, input.size() - 2, bytes[0] == 0xFE, &converted)) {
            *error = "vellum: --files-from " + Printable(list) + ": not valid UTF-16";
            return false;
        }
        begin = converted.data();
        end = begin + converted.size();
    }
    // Left in place, the UTF-8 byte order mark would become part of the first name.
    if (end - begin >= 3 && std::equal(begin, begin + 3, "\xEF\xBB\xBF")) begin += 3;
    // One NUL anywhere makes newlines ordinary characters of a name.
    const char separator = std::find(begin, end, '\0') != end ? '\0' : '\n';
    for (const char* at = begin; at < end;) {
        const char* stop = std::find(at, end, separator);
        std::string name(at, stop);
        if (separator == '\n' && !name.empty() && name.back() == '\r') name.pop_back();
        if (!name.empty()) files->push_back(name);
        // The last entry needs no separator: `stop` is then `end`, and the loop finishes.
        at = stop + (stop < end ? 1 : 0);
    }
    return true;
}

// Leaves *i on the last argument it used, so the caller's loop still has to step past it.
bool FileArguments::Take(const std::vector<std::string>& args, size_t* i) {
    const std::string& arg = args[*i];
    if (!ended_ && arg == "--") {
        ended_ = true;
        return true;
    }
    // As the last argument, --files-from has no list and falls through to the option test, which
    // answers false.
    if (!ended_ && arg == "--files-from" && *i + 1 < args.size()) {
        const std::string& list = args[++*i];
        if (list == "-") listOnStandardInput_ = true;
        allNamed_ = false;
        std::string error;
        // Only the first failure is kept, and later lists are no longer read, though their names
        // are still consumed.
        if (error_.empty() && !AddListedFiles(list, &files_, &error)) error_ = error;
        return true;
    }
    // A lone "-" is a file, and so is anything after "--", even with a leading dash.
    if (!ended_ && arg.size() > 1 && arg[0] == '-') return false;
    if (!AddFileArgument(arg, &files_)) allNamed_ = false;
    return true;
}

bool FileArguments::Check(std::string* error) const {
    if (!error_.empty()) {
        *error = error_;
        return false;
    }
    // Standard input can be read only once; a "-" that came from inside a list counts here too.
    if (listOnStandardInput_ && std::find(files_.begin(), files_.end(), "-") != files_.end()) {
        *error = "vellum: standard input cannot be both a list of files and a file";
        return false;
    }
    return true;
}
