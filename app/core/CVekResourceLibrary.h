// CVekResourceLibrary: the texts, dialog templates and images of the
// program's user interface, by numeric id, from two libraries - the product
// library (the program's own data, or a language's Quillon_Res) and the
// common library (Trove, or a language's Trove_Res).
//
// A library is a set of files sharing a path stem: <stem>.strings (the
// string-table form of platform/StringTable.h), <stem>.templates (the
// dialog-template form of TemplateFormat.md) and the images in the folder
// <stem>.images/ as bitmap-<id>.png and icon-<id>.png. An empty stem names
// that library's built-in data, embedded in this library from Trove/.
// Lookup order: the product library, then the common library, then the
// built-in product data, then the built-in common data - so a missing,
// empty or partial language folder still shows every text and opens every
// dialog. A text found empty counts as missing.
// Relies on QtCore (files and embedded resources), StringTable and
// DialogTemplate. Guarantees: Load never throws; a file that cannot be
// parsed is not used (its library answers as if it lacked that file) and is
// named in GetProblems. Lookups are read-only: after Load, any thread may
// look up; Load and Free run while no lookup does.
#pragma once

#include "CString.h"
#include "DialogTemplate.h"
#include "StringTable.h"

#include <QByteArray>
#include <map>
#include <memory>

class CVekResourceLibrary {
public:
    CVekResourceLibrary();
    ~CVekResourceLibrary();
    CVekResourceLibrary(const CVekResourceLibrary&) = delete;
    CVekResourceLibrary& operator=(const CVekResourceLibrary&) = delete;

    // The stem of a language's library: <language folder>/<name>_Res
    // (name "Trove" or "Quillon").
    static CString LanguageLibrary(const CString& languageFolder, const CString& name);

    // Frees what is loaded, then loads both libraries (empty stems: the
    // built-in data). A library without any of its files counts as not
    // loaded.
    void Load(const CString& commonPath, const CString& productPath);
    // Forgets both libraries; the built-in data still answers.
    void Free();
    bool IsCommonLoaded() const;
    bool IsProductLoaded() const;

    void LoadString(CString& out, unsigned int id) const;
    // Copies the text into the buffer (cut to size - 1, NUL-terminated);
    // the number of characters copied, 0 when there is no text.
    int LoadStringToBuffer(unsigned int id, char16_t* buffer, int size) const;
    // The dialog template, or null when no library has it.
    std::shared_ptr<const quillon::DialogTemplate> LoadTemplate(unsigned int id) const;
    // An image file's bytes (PNG), empty when no library has it.
    QByteArray LoadBitmap(unsigned int id) const;
    QByteArray LoadIcon(unsigned int id) const;

    // The files that could not be used, one line each, naming the file.
    const CStringList& GetProblems() const { return m_problems; }

private:
    struct Library;
    std::unique_ptr<Library> OpenLibrary(const CString& stem, bool builtIn);
    // The four libraries in lookup order (absent ones are null).
    std::vector<const Library*> Order() const;
    QByteArray LoadImage(const char* kind, unsigned int id) const;

    std::unique_ptr<Library> m_common;
    std::unique_ptr<Library> m_product;
    std::unique_ptr<Library> m_builtInProduct;
    std::unique_ptr<Library> m_builtInCommon;
    CStringList m_problems;
};
