// A phonebook file in a private folder, written from an image and opened
// through the library. Every fixture that opens a laid-out file does it here.
#ifndef PHONEBK_TESTS_SUPPORT_OPEN_IMAGE_H
#define PHONEBK_TESTS_SUPPORT_OPEN_IMAGE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/api.h"
#include "support/book_image.h"
#include "support/files.h"
#include "support/window.h"

namespace pb::test {

// Where the handle lives: in the fixture, or allocated by open.
enum class Handle { Fixture, Library };

template <class L>
class BookFile {
public:
    using A = Api<L>;
    using Book = typename A::Book;

    explicit BookFile(const std::string &name = "book.pb") : path_(dir_.file(name)) {}
    ~BookFile() { close(); }
    BookFile(const BookFile &) = delete;
    BookFile &operator=(const BookFile &) = delete;

    // Closes the handle and lays the bytes in the file.
    void write(const Bytes &bytes) {
        close();
        writeFile(path_, bytes);
    }

    // Opens the file as it stands; a refusal fails the test and gives null.
    Book *open(bool readOnly, Handle where = Handle::Fixture) {
        close();
        std::memset(static_cast<void *>(&book_), 0, sizeof book_);
        PB_STATUS status = 99;
        pb_ =
            A::open(where == Handle::Fixture ? &book_ : nullptr, A::text(path_), readOnly, &status);
        library_ = where == Handle::Library;
        [&] { ASSERT_NE(pb_, nullptr) << "open of the fixture gave status " << status; }();
        if (pb_ != nullptr) {
            EXPECT_EQ(status, PB_OK);
        }
        return pb_;
    }
    Book *open(const Bytes &bytes, bool readOnly, Handle where = Handle::Fixture) {
        write(bytes);
        return open(readOnly, where);
    }

    void close() {
        if (pb_ == nullptr) return;
        closeBook(pb_);
        if (library_) freeHandle(pb_);
        pb_ = nullptr;
    }

    Book *book() const { return pb_; }  // null while closed
    const std::string &path() const { return path_; }
    Bytes bytes() const { return readFile(path_); }

private:
    TempDir dir_;
    std::string path_;
    Book book_{};
    Book *pb_ = nullptr;
    bool library_ = false;
};

// An image opened for the life of the object.
template <class L>
class OpenImage {
public:
    using A = Api<L>;
    using Book = typename A::Book;

    explicit OpenImage(const BookImage &image, bool readOnly = false,
                       const std::string &name = "book.pb")
        : file_(name) {
        file_.open(image.bytes(), readOnly);
    }

    bool opened() const { return file_.book() != nullptr; }
    Book *book() { return file_.book(); }
    Book *operator->() { return file_.book(); }
    const std::string &path() const { return file_.path(); }
    Bytes fileBytes() const { return file_.bytes(); }

    // Installs a window of `slots` slots over `array`, filled by the first
    // lookup (its first slot lies above every capacity).
    void installWindow(uint32_t *array, uint32_t slots) {
        test::installWindow(file_.book(), array, slots);
    }

private:
    BookFile<L> file_;
};

}  // namespace pb::test

#endif
