// Host libraries opened on first use (dlopen) for the life of the process.
#include <toolbox/host_libraries.h>

#include <dlfcn.h>

TbxHostLibrary::TbxHostLibrary(const char* soname) : soname_(soname) {
    handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* error = ::dlerror();
        failure_ = "the library " + soname_ + " could not be loaded: " + (error ? error : "unknown error");
    }
}

void* TbxHostLibrary::symbol(const char* name) {
    if (!handle_) return nullptr;
    void* found = ::dlsym(handle_, name);
    if (!found && failure_.empty()) failure_ = "the library " + soname_ + " has no " + name;
    return found;
}
