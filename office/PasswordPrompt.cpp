/*
 * Reads a password as one line from a pipe, or twice from a terminal whose echo is off during each
 * reading.
 */
#include "PasswordPrompt.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <stdexcept>

namespace {

std::string ReadLine() {
    std::string line;
    if (!std::getline(std::cin, line))
        throw std::runtime_error("no password given");
    // Input with CRLF line ends leaves a carriage return that would become part of the password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

std::string Quietly(const char* prompt) {
    termios before{};
    ::tcgetattr(STDIN_FILENO, &before);
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // Prompts go to standard error, so standard output stays free of them.
    std::cerr << prompt << std::flush;
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::string line;
    // End of input throws, and the terminal must get its echo back then too.
    try {
        line = ReadLine();
    } catch (...) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        std::cerr << '\n';
        throw;
    }
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
    std::cerr << '\n';
    return line;
}

} // namespace

std::string AskPassword(const std::string& account) {
    if (!::isatty(STDIN_FILENO))
        return ReadLine();
    const auto first = Quietly(("password for " + account + ": ").c_str());
    if (Quietly("the same again: ") != first)
        throw std::runtime_error("the two passwords differ");
    return first;
}
