/* Holds a file open with no sharing, as a running program holds its own image, until a release
   file appears (or two minutes pass): the setup test's stand-in for a program in use.

   hold-file.exe FILE RELEASE_FILE      prints "held" once FILE is held */
#include <stdio.h>
#include <windows.h>

int wmain (int argc, wchar_t** argv)
{
    if (argc != 3)
        return 2;

    HANDLE file = CreateFileW (argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
    {
        printf ("cannot open: error %lu\n", GetLastError());
        return 1;
    }

    printf ("held\n");
    fflush (stdout);

    for (int i = 0; i < 1200 && GetFileAttributesW (argv[2]) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep (100);

    CloseHandle (file);
    return 0;
}
