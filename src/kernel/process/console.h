// Console output of the runtime: printf-style lines of its own formats, literal text, the
// loader's progress lines and the end-of-run error line.
#pragma once

// Set from the FORCEFLUSH and QUIET options (quiet is also runtime attribute 1).
struct ConsoleFlags {
    int forceFlush; // flush standard output after every write
    int quiet;      // no loader progress lines; runtime attribute 1 is this same setting
};
extern ConsoleFlags KernelConsoleFlags;

// For the runtime's own formats only; text from scripts, catalogs or files goes through
// ConsoleWrite or as a "%s" argument.
void ConsolePrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Prints the text as it is.
void ConsoleWrite(const char *text);

// Starts a progress line without a line break: format (a catalog message) with its "%s"
// filled by the file part of file, and "..." behind when ellipsis is set. The format is
// never used as a printf format.
void PrintProgress(const char *format, const char *file, int ellipsis);
// End the progress line with "done", "failed" or "skipped" (catalog messages).
void PrintDone();
void PrintFailed();
void PrintSkipped();

// The error line at the end of a run: "file:line: message", "file: message" when no line
// is known (-1), or "Error: message" without a file. A progress line still open is first
// ended with "failed".
void PrintErrorReport(const char *file, int line, const char *message);
// Ends a progress line still open with "failed"; nothing otherwise.
void EndOpenProgressLine();
