#pragma once
// Where a successful answer's body goes. The probe client writes to the sink
// on the network thread only, and never after it has posted its outcome, so
// a sink needs no locking as long as its owner waits for the outcome.
#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

class BodySink
{
public:
    virtual ~BodySink() = default;
    // Takes the next piece of the body; throws NetFailure when it cannot.
    virtual void write(std::string_view bytes) = 0;
};

// Writes to an open POSIX file descriptor that the caller owns (the check's
// scratch file). A failed write (a full disk, say) fails the download with
// "Cannot write file "<path>". <system text>".
class FileDescriptorSink final : public BodySink
{
public:
    FileDescriptorSink(int fd, QString path)
        : fd_(fd)
        , path_(std::move(path))
    {
    }
    void write(std::string_view bytes) override;

private:
    int fd_;
    QString path_;
};

// Keeps the body in memory (tests, and callers that want the bytes).
class MemorySink final : public BodySink
{
public:
    void write(std::string_view bytes) override { data_.append(bytes.data(), static_cast<qsizetype>(bytes.size())); }
    const QByteArray &data() const { return data_; }

private:
    QByteArray data_;
};

// Passes the body on to another sink and keeps its first `keep` bytes in
// memory (a monitor's conditions read them); the rest is not kept.
class KeepingSink final : public BodySink
{
public:
    KeepingSink(std::shared_ptr<BodySink> next, std::uint64_t keep)
        : next_(std::move(next))
        , keep_(keep)
    {
    }
    void write(std::string_view bytes) override
    {
        next_->write(bytes);
        const std::uint64_t room = keep_ - static_cast<std::uint64_t>(kept_.size());
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(room, bytes.size()));
        kept_.append(bytes.data(), static_cast<qsizetype>(take));
    }
    const QByteArray &kept() const { return kept_; }

private:
    std::shared_ptr<BodySink> next_;
    std::uint64_t keep_;
    QByteArray kept_;
};

// Counts the body and throws it away.
class DiscardSink final : public BodySink
{
public:
    void write(std::string_view bytes) override { size_ += bytes.size(); }
    std::uint64_t size() const { return size_; }

private:
    std::uint64_t size_ = 0;
};
