// The one program of every fuzz target (cmake/Fuzz.cmake): each target's LLVMFuzzerTestOneInput is compiled
// under the name SalvixFuzz_<Target>, and the program runs the target it is called by. build-san/fuzz/<Target>
// is a link to it, so a target is started, logged and replayed by its own name as before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define SALVIX_FUZZ_TARGET(name) extern "C" int SalvixFuzz_##name(const uint8_t* data, size_t size);
#include "FuzzTargets.inc"
#undef SALVIX_FUZZ_TARGET

namespace {

using RunOne = int (*)(const uint8_t* data, size_t size);

struct Target {
    const char* name;
    RunOne run;
};

constexpr Target kTargets[] = {
#define SALVIX_FUZZ_TARGET(name) {#name, &SalvixFuzz_##name},
#include "FuzzTargets.inc"
#undef SALVIX_FUZZ_TARGET
};

// The target this process runs, chosen once before the first input. libFuzzer calls LLVMFuzzerTestOneInput
// with the input alone, so the choice has nowhere to live but here.
RunOne& Chosen()
{
    static RunOne chosen = nullptr;
    return chosen;
}

} // namespace

// The target named by the program's file name: build-san/fuzz/<Target> -> salvix-fuzz. Called by libFuzzer
// before its own flags are read; an unknown name ends the process with the list of targets.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    const char* path = *argc > 0 ? (*argv)[0] : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (const Target& target : kTargets)
        if (std::strcmp(target.name, name) == 0) {
            Chosen() = target.run;
            return 0;
        }
    std::fprintf(stderr, "%s: no fuzz target of that name; start it by the link named after its target:\n", name);
    for (const Target& target : kTargets) std::fprintf(stderr, "  %s\n", target.name);
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return Chosen()(data, size);
}
