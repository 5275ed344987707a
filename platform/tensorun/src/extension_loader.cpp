/*
 * Maps an extension's library name to a path, loads that library and has its factory function
 * create the extension. The pointer handed back carries the library handle in its deleter, so the
 * code stays mapped as long as the extension lives. Failures are raised as TensorunException, and
 * a library opened before a failed lookup or creation is closed first.
 */
#include <dlfcn.h>

#include <filesystem>

#include "guard.hpp"
#include "tensorun/plugin.hpp"
#include "testing_hooks.hpp"

namespace Tensorun {
namespace {

std::filesystem::path runtimeDirectory() {
    Dl_info info{};
    // The address of a function defined here leads dladdr to the binary that contains it. The name
    // it reports may be relative, hence absolute() below.
    if (dladdr(reinterpret_cast<void*>(&extensionLibraryPath), &info) == 0 ||
        info.dli_fname == nullptr) {
        throw TensorunException("unable to locate the runtime library");
    }
    return std::filesystem::absolute(info.dli_fname).parent_path();
}

}  // namespace

std::string extensionLibraryPath(const std::string& library) {
    const std::filesystem::path given(library);
    // A name with a directory is used as given. A bare one is looked for beside the runtime:
    // "blur.dll" and "blur" both give libblur.so in that directory.
    if (given.has_parent_path()) {
        return given.string();
    }
    std::string stem = library;
    const std::string suffix = ".dll";
    if (stem.size() > suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0) {
        stem.resize(stem.size() - suffix.size());
    }
    return (runtimeDirectory() / ("lib" + stem + ".so")).string();
}

IExtensionPtr loadExtension(const std::string& library, const std::string& symbol) {
    try {
        detail::injectedFault("loadExtension");
    } catch (const detail::Failure& f) {
        throw TensorunException(f.text, f.status);
    }
    const std::string path = extensionLibraryPath(library);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        throw TensorunException("cannot load " + library + ": " + (why ? why : path));
    }
    auto create = reinterpret_cast<CreateExtensionFunction>(dlsym(handle, symbol.c_str()));
    if (create == nullptr) {
        dlclose(handle);
        throw TensorunException(library + " has no symbol " + symbol);
    }
    IExtension* extension = nullptr;
    ResponseDesc response;
    const StatusCode status = create(&extension, &response);
    if (status != OK || extension == nullptr) {
        // The object's destructor is library code, so it must run before dlclose. A factory that
        // reports OK but leaves the pointer null is raised as GENERAL_ERROR.
        delete extension;
        dlclose(handle);
        throw TensorunException(library + ": " + symbol + " failed: " + response.msg,
                                status == OK ? GENERAL_ERROR : status);
    }
    detail::record("library", [&] { return path; });
    // The library goes only after the extension that its code implements.
    return IExtensionPtr(extension, [handle](IExtension* e) {
        delete e;
        dlclose(handle);
    });
}

}  // namespace Tensorun
