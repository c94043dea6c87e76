// Prints the stored form of a password (the Password= value of CONTROL.INI), for tests
// and benchmarks that need a protected run without going through the options.
#include "password/codec/PasswordCodec.h"
#include "password/codec/PasswordVerifier.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: store_password PASSWORD\n");
        return 2;
    }
    const auto verifier = amorella::MakeVerifier(argv[1]);
    if (!verifier)
        return 1;
    std::printf("%s\n", amorella::EncodePassword(*verifier).c_str());
    return 0;
}
