// SPDX-License-Identifier: MIT
// Where a batch's outputs go, and whether they may: settled for the whole
// batch before anything is written.
#pragma once

#include <string>
#include <vector>

#include "host/files/output_file.h"

// The output of each input: `output` itself for one file; in the folder
// `output` (toFolder) the input's name with `extension`; beside the input
// without -o. Standard input ("-") is "stdin" in a folder.
std::vector<std::string> OutputNames(const std::vector<std::string>& inputs,
                                     const std::string& output, bool toFolder,
                                     const std::string& extension);

// One line (to follow the command's name) for each output that would write over one of the inputs,
// and for each set of inputs whose outputs would be the same file; none when the batch may go
// ahead. Files are compared by identity (device and inode, or volume and index), not by spelling;
// names in one folder as the system compares them. "-" is standard input or output and never
// collides.
std::vector<std::string> OutputProblems(const std::vector<std::string>& inputs,
                                        const std::vector<std::string>& outputs);

// Settles the outputs of `command` ("decode") before anything is written:
// each problem of OutputProblems, and each existing output that is not a
// picture of its format (`formats`, one an output) to be replaced, printed
// as "vellum decode: ...; nothing written", then the output folder, when
// there is one, made if missing. Answers 0 to go ahead, or the exit status:
// 2 for a problem, 1 for a folder that cannot be made.
int PrepareOutputs(const char* command, const std::vector<std::string>& inputs,
                   const std::vector<std::string>& outputs,
                   const std::vector<PictureFormat>& formats, const std::string& folder);
