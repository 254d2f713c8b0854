// A fixture image written to a private folder and opened into a handle that
// lives in the object, closed again when the object goes.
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

template <class L>
class OpenImage {
public:
    using A = Api<L>;
    using Book = typename A::Book;

    explicit OpenImage(const BookImage &image, bool readOnly = false,
                       const std::string &name = "book.pb")
        : path_(dir_.file(name)) {
        image.writeTo(path_);
        std::memset(&book_, 0, sizeof book_);
        PB_STATUS status = 99;
        opened_ = A::open(&book_, A::text(path_), readOnly, &status) != nullptr;
        EXPECT_TRUE(opened_) << "open of the fixture gave status " << status;
    }
    ~OpenImage() {
        if (opened_) closeBook(&book_);
    }
    OpenImage(const OpenImage &) = delete;
    OpenImage &operator=(const OpenImage &) = delete;

    bool opened() const { return opened_; }
    Book *book() { return &book_; }
    Book *operator->() { return &book_; }
    const std::string &path() const { return path_; }
    Bytes fileBytes() const { return readFile(path_); }

    // Installs a window of `slots` slots over `array`, filled by the first
    // lookup (its first slot lies above every capacity).
    void installWindow(uint32_t *array, uint32_t slots) { test::installWindow(&book_, array, slots); }

private:
    TempDir dir_;
    std::string path_;
    Book book_;
    bool opened_ = false;
};

}  // namespace pb::test

#endif
