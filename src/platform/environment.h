// The Os layer's view of the user's environment: language and country, message catalogs,
// environment variables, local time, random bytes and the programs the runtime starts.
#pragma once

#include <cstddef>
#include <ctime>
#include <sys/types.h>

struct DateTimeRecord;
struct OsProgramRun;

enum : int { LANGUAGE_ENGLISH = 0, LANGUAGE_GERMAN = 1, LANGUAGE_UNKNOWN = 18 };
enum : int { COUNTRY_UK = 0, COUNTRY_UNKNOWN = 38 };

// Language and country of the user ("LANG"), and the runtime's tables.
int OsSystemLanguage();
int OsSystemCountry();
int OsGetLanguageInfo(int code, const char **iso, const char **englishName);
int OsGetCountryInfo(int code, const char **alpha2, const char **alpha3);
const char *OsLanguageName(int code);
const char *OsLanguageEnglishName(int code);

// Message catalogs of translated texts (implemented in linux/catalog.cpp).
struct OsCatalog;
OsCatalog *OsOpenCatalog(const char *name);
const char *OsGetCatalogString(OsCatalog *catalog, int n, const char *defaultText);
void OsFreeCatalog(OsCatalog *catalog);

char *OsGetEnv(const char *name);
int OsSetEnv(const char *name, const char *value);
int OsUnsetEnv(const char *name);

void OsLocalTime(const time_t *times, DateTimeRecord *out, int n);
int OsMakeTime(const DateTimeRecord *in, time_t *times, int n);

int OsRandomBytes(void *buffer, size_t n);

// Directory monitoring is not available: no watcher is ever made.
void *OsMonitorDirectory(const char *path, void *record);
void *OsStopMonitorDirectory(void *watcher);

// Argument modes of OsRunProgram: 0 run and wait, 1 start without waiting. Both start the
// program with an argument vector split from the text (quotes keep blanks, ">file" redirects
// the output); no shell is involved. A document (a name with an extension) goes to the
// desktop's opener. With a process id out the caller reaps the child, else it is reaped here.
enum : int { OS_RUN_WAIT = 0, OS_RUN_ASYNC = 1 };
int OsRunProgram(const char *program, const char *arguments, int mode, OsProgramRun *run, pid_t *processId);
int OsRunProgramSync(const char *program, const char *arguments, int mode);
// The external program thread of an asynchronous run; it reports RunFinished.
int OsStartProgramThread(OsProgramRun *run);
void OsStopProgramThread(OsProgramRun *run);
// What a finished asynchronous run asks of the event loop, filled at start-up by
// InstallUpcalls (src/player/).
struct OsProgramUpcallRecord {
    // Queues the run's RunFinished event (the loop is woken after).
    void (*runFinished)(OsProgramRun *run);
};
extern OsProgramUpcallRecord OsProgramUpcalls;
