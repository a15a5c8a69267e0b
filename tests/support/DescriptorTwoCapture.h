/*
 * Sends descriptor 2 into a temporary file and puts the original back on text() or destruction,
 * whichever comes first.
 */
#pragma once

#include <unistd.h>

#include <cstdio>

#include <QByteArray>
#include <QString>

namespace zentrik::testing {

// What the process writes to descriptor 2 while it lives: decoders write
// there directly, past std::cerr.
class DescriptorTwoCapture {
public:
    DescriptorTwoCapture() : file_(std::tmpfile()), saved_(::dup(2))
    {
        // Text buffered before the capture must go to the old descriptor, not into the file.
        std::fflush(stderr);
        ::dup2(::fileno(file_), 2);
    }
    ~DescriptorTwoCapture()
    {
        restore();
        std::fclose(file_);
    }
    QString text()
    {
        // Ends the capture: later writes are not recorded, though text() can be called again.
        restore();
        std::rewind(file_);
        QByteArray all;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
            all.append(buffer, qsizetype(n));
        }
        return QString::fromLocal8Bit(all);
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }

    std::FILE* file_;
    int saved_;
};

}  // namespace zentrik::testing
