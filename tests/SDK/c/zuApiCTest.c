/* A C caller of the shared engine: key, logging callback, dictionary and
   string-list round trip, save and load, everything released. Exits 0 when
   every check holds; prints each failed check. Argument: a writable folder. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuApi.h"

static int failures = 0;

/* The loop wrapper makes the macro one statement, so it can stand after an if without braces. The
   condition is evaluated once, which matters because many checks contain the very call under test.
   A failure is printed and counted and the run goes on, so later checks still execute. */
#define CHECK(condition)                                                  \
    do {                                                                  \
        if (!(condition)) {                                               \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                   \
        }                                                                 \
    } while (0)

/* State shared between main and on_line through the callback's user pointer. badPrefix counts
   faults, not lines: a line with two bad digits adds two. */
struct captured {
    int lines;
    int firstKeyLine;
    int badPrefix;
};

static void on_line(uint32_t level, const char *line, void *user) {
    struct captured *c = (struct captured *)user;
    size_t i;
    (void)level;
    ++c->lines;
    /* The prefix is eleven characters, such as "[0000002a] ", with its digits at 1 to 8. The
       length is tested first so that a short line is not read past its end. */
    if (strlen(line) < 11 || line[0] != '[' || line[9] != ']' || line[10] != ' ') {
        ++c->badPrefix;
        return;
    }
    for (i = 1; i < 9; ++i)
        if (!((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'a' && line[i] <= 'f')))
            ++c->badPrefix;
    /* The whole text after the prefix has to match, serial number included, so main creates the
       key before any other handle. */
    if (strcmp(line + 11, "zuCreate serial_id=1 obj_type=KeyO caller=zuCreateKey") == 0)
        c->firstKeyLine = 1;
}

int main(int argc, char **argv) {
    struct captured log = {0, 0, 0};
    zuHandle *key, *dict = NULL, *loaded = NULL, *list = NULL, *copy = NULL;
    double values[6] = {0.5, 1.25, 2.0, 3.5, 4.0, 5.125};
    double back[6] = {0};
    zuDoubleList inList, outList;
    uint32_t size = 0, count = 99;
    char text[32];
    char path[4096];
    int32_t code = -1, number = 0;
    const char *message = NULL;
    double real = 0;

    /* Exit code 2 tells a missing folder argument apart from failed checks, which end in
       EXIT_FAILURE. */
    if (argc < 2) return 2;
    snprintf(path, sizeof path, "%s/zu_c_roundtrip.dict", argv[1]);

    /* Registered before zuCreateKey, or the line about the key's own creation would be missed. */
    CHECK(zuAddLoggingCallback(3, on_line, &log) == ZU_OK);
    key = zuCreateKey();
    CHECK(key != NULL);
    CHECK(log.firstKeyLine == 1);
    CHECK(log.badPrefix == 0);
    CHECK(zuGetVersion() != NULL && zuGetVersion()[0] != '\0');

    /* The key's last error. */
    CHECK(zuFindDictionaryItem(key, NULL, "x") == ZU_ERR_ARGUMENT);
    CHECK(zuGetLastError(key, &code, &message) == ZU_OK);
    /* code starts at -1 and message at null, so both must have been written by the call; the text
       is empty but not null. */
    CHECK(code == ZU_ERR_ARGUMENT && message != NULL && message[0] == '\0');

    /* Dictionary round trip. */
    CHECK(zuCreateDictionary(key, &dict) == ZU_OK);
    CHECK(zuAddDictionarySInt32(key, dict, "FunctionSelection", 3) == ZU_OK);
    CHECK(zuAddDictionaryDouble(key, dict, "Gamma", 2.2) == ZU_OK);
    CHECK(zuAddDictionaryString(key, dict, "Name", "proof") == ZU_OK);
    /* Three channels by two points describe the six doubles of values. */
    inList.channels = 3;
    inList.points = 2;
    inList.data = values;
    CHECK(zuAddDictionaryDoubleList(key, dict, "Rows", &inList) == ZU_OK);

    CHECK(zuCreateStringList(key, &list) == ZU_OK);
    CHECK(zuAddToStringList(key, list, "Cyan") == ZU_OK);
    CHECK(zuAddToStringList(key, list, "Magenta") == ZU_OK);
    CHECK(zuAddDictionaryStrings(key, dict, "Inks", list) == ZU_OK);

    CHECK(zuSaveDictionary(key, dict, path) == ZU_OK);
    CHECK(zuLoadDictionary(key, path, &loaded) == ZU_OK);
    CHECK(zuGetDictionarySInt32(key, loaded, "FunctionSelection", &number) == ZU_OK && number == 3);
    /* 2.2 has no exact binary form, so this equality holds when the saved file brings back the
       very same double. */
    CHECK(zuGetDictionaryDouble(key, loaded, "Gamma", &real) == ZU_OK && real == 2.2);
    /* With no buffer the call reports the size needed: "proof" has 5 characters, plus 1 for the
       terminator. */
    CHECK(zuGetDictionaryString(key, loaded, "Name", &size, NULL) == ZU_OK && size == 6);
    /* On the way in, size is the capacity of the buffer, so it is set again after the size query
       left 6 in it. */
    size = sizeof text;
    CHECK(zuGetDictionaryString(key, loaded, "Name", &size, text) == ZU_OK);
    CHECK(strcmp(text, "proof") == 0);
    outList.channels = 3;
    outList.points = 2;
    outList.data = back;
    CHECK(zuGetDictionaryDoubleList(key, loaded, "Rows", &outList) == ZU_OK);
    CHECK(memcmp(back, values, sizeof values) == 0);
    CHECK(zuGetDictionaryStrings(key, loaded, "Inks", &copy) == ZU_OK);
    CHECK(zuGetStringListSize(key, copy, &count) == ZU_OK && count == 2);
    size = sizeof text;
    CHECK(zuGetStringListItem(key, copy, 1, &size, text) == ZU_OK && strcmp(text, "Magenta") == 0);
    /* Two items have the indices 0 and 1, so 2 is one past the end. */
    CHECK(zuGetStringListItem(key, copy, 2, &size, text) == ZU_ERR_INDEX);

    /* A chart: written as CGATS text, loaded, queried, saved and loaded back. */
    {
        char chartPath[4096], savedPath[4096], name[32];
        zuHandle *chart = NULL, *again = NULL;
        double lab[6] = {0}, device[6] = {0};
        zuDoubleList labList, deviceList;
        uint32_t patches = 0, channels = 0, type = 9;
        FILE *file;
        snprintf(chartPath, sizeof chartPath, "%s/zu_c_chart.txt", argv[1]);
        snprintf(savedPath, sizeof savedPath, "%s/zu_c_chart_saved.txt", argv[1]);
        file = fopen(chartPath, "w");
        CHECK(file != NULL);
        if (file != NULL) {
            fputs("CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B LAB_L LAB_A LAB_B\n"
                  "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n"
                  "white 255 255 255 95 -1 2\nred 255 0 0 50 60 40\nEND_DATA\n", file);
            fclose(file);
        }
        CHECK(zuLoadChartData(key, chartPath, &chart) == ZU_OK);
        CHECK(zuGetNumberOfPatches(key, chart, &patches) == ZU_OK && patches == 2);
        CHECK(zuGetNumberOfChannels(key, chart, &channels) == ZU_OK && channels == 3);
        labList.channels = 3;
        labList.points = 1;
        labList.data = lab;
        /* Patches count from 0: index 1 is "red", and index 2 in the next query is past the two
           rows. */
        CHECK(zuQueryChart(key, chart, 1, 1, name, &labList) == ZU_OK);
        CHECK(strcmp(name, "red") == 0 && lab[0] == 50 && lab[1] == 60 && lab[2] == 40);
        CHECK(zuQueryChart(key, chart, 1, 2, name, &labList) == 29);
        CHECK(zuGetChartType(key, chart, &type, NULL) == ZU_OK && type == 2);
        CHECK(zuSaveChartData(key, savedPath, chart) == ZU_OK);
        CHECK(zuLoadChartData(key, savedPath, &again) == ZU_OK);
        deviceList.channels = 3;
        deviceList.points = 2;
        deviceList.data = device;
        CHECK(zuQueryChart(key, again, 0, 0, name, &deviceList) == ZU_OK && name[0] == '\0');
        /* The chart text holds 0 to 255 while the query gives 0 to 1, so 255 comes back as 1.
           device[3] and device[4] are the second patch's red and green. */
        CHECK(device[0] == 1 && device[3] == 1 && device[4] == 0);
        CHECK(zuRelease(again) == ZU_OK);
        CHECK(zuRelease(chart) == ZU_OK);
        remove(chartPath);
        remove(savedPath);
    }

    /* Everything released. */
    CHECK(zuRelease(copy) == ZU_OK);
    CHECK(zuRelease(list) == ZU_OK);
    CHECK(zuRelease(loaded) == ZU_OK);
    CHECK(zuRelease(dict) == ZU_OK);
    /* The variable still holds the old handle value; a second release is answered with a status of
       its own. */
    CHECK(zuRelease(dict) == ZU_ERR_RELEASED_HANDLE);
    CHECK(zuRelease(key) == ZU_OK);
    count = 99;
    CHECK(zuGetAllocatedCount(&count) == ZU_OK && count == 0);
    CHECK(zuAddLoggingCallback(0, NULL, NULL) == ZU_OK);
    CHECK(log.lines > 0 && log.badPrefix == 0);
    remove(path);

    if (failures != 0) fprintf(stderr, "%d checks failed\n", failures);
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
