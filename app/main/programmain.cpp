// Program entry.

#include "app/main/programstart.h"

int main(int argc, char** argv)
{
    return kv::RunProgram(argc, argv);
}
