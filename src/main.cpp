/*
 * Hands the command line to SaverMain and returns its exit code.
 */
#include "engine/SaverMain.h"

int main(int argc, char **argv)
{
    return amorella::SaverMain(argc, argv);
}
