#pragma once

#include <QString>

// A loaded shared library (a plug-in package). Loaded by its absolute path only, so no search
// path decides which file runs; resolved at once (RTLD_NOW), its symbols kept to itself
// (RTLD_LOCAL), and never unmapped (RTLD_NODELETE), so code and data that outlive the handle stay
// valid. Nothing is cached: each lookup asks the module again.
namespace platform {

class Library {
public:
    // Raises Error "Erro ao ler arquivo '<file name>'" when the file cannot be loaded (the
    // loader's reason goes to the log), and when the path is not absolute.
    explicit Library(const QString& absolutePath);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const QString& path() const { return path_; }

    // The address of an exported symbol, null when the module has none of that name.
    void* symbol(const char* name) const;

    template <class Fn>
    Fn function(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    QString path_;
    void* handle_ = nullptr;
};

}  // namespace platform
