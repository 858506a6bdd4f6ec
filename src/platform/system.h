// The Os layer's system queries: the executable's and the system's folders, dates and
// time zones, memory size, notifications and message ports.
#pragma once

#include <cstddef>
#include <cstdint>

// Decomposed UTF-8 of the file system to composed UTF-8; 0 on success.
int OsComposeUtf8(const char *source, char *destination, size_t size);
void OsGetExecutablePath(char *buffer, size_t size, int keepUtf8);
// The "bundle" is the executable's folder, and also its resource folder.
void OsGetBundlePath(char *buffer, size_t size, int keepUtf8);
int OsGetResourcesPath(char *buffer, size_t size, int keepUtf8);
void OsGetBundleArguments(int argc, char **argv, char *buffer, size_t size);

// Kinds of OsGetSystemFolder.
enum : int {
    OS_FOLDER_APPLICATIONS = 2,
    OS_FOLDER_USER_APPDATA = 3,
    OS_FOLDER_SHARED_APPDATA = 4,
    OS_FOLDER_DOCUMENTS = 5,
    OS_FOLDER_HOME = 6,
    OS_FOLDER_USER_NAME = 7,
    OS_FOLDER_TEMPORARY = 13,
};
int OsGetSystemFolder(int kind, char *buffer, size_t size);
int OsGetPreferencesFolder(char *buffer, size_t size);
int OsOpenURL(const char *text);

// Types: 0 short date, 1 local and 4 UTC "MM-DD-YYYY" plus "HH:MM:SS", 2 local time, 3 weekday.
void OsFormatDate(int type, char *buffer, size_t size, char *timeBuffer, size_t timeSize);
int OsGetTimeZone(int *daylightSaving);
int OsCompareLocale(const char *a, const char *b, int caseSensitive);

uint64_t OsPhysicalMemory();
int OsGetMACAddress(char *buffer);
void OsBeep();
int OsShowNotification(const char *title, const char *text, const char *icon, int timeout, int noSound, int x,
                       int y);
// Message ports are not offered: creating and sending fail, nothing ever arrives.
int OsCreatePort(const char *name);
int OsSendPortMessage(const char *portName, const char *message);
void *OsGetPortMessage();
