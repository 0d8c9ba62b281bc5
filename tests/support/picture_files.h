// Picture files written on the spot: the little-endian words an .IDF is made of, and a folder of
// good and bad pictures for the random-key runs to load.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

// w as the two bytes of a little-endian word.
std::string Word(std::uint16_t w);

// An .IDF's first four words: the picture's first and last column and view row.
std::string IdfHeader(int first_column, int first_row, int last_column, int last_row);

void WriteFile(const std::filesystem::path& path, const std::string& bytes);

// Fills dir (made if need be) with pictures good and bad: ANSI and ASCII text, files cut off
// inside a sequence, empty ones, noise from random, .IDF headers out of every range, a name in
// UTF-8, one with escape sequences in it, a FIFO, a folder and /dev/zero under picture names.
// Returns the names to type in the Load File dialog, as CP437, a few of them not there at all.
std::vector<std::string> MakePictureDirectory(const std::filesystem::path& dir,
                                              std::mt19937& random);
