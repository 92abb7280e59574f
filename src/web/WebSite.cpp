#include "web/WebSite.h"

#include <unistd.h>

namespace lumlog::web {

OpenFile& OpenFile::operator=(OpenFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = o.fd_;
        size_ = o.size_;
        modified_ = o.modified_;
        o.fd_ = -1;
    }
    return *this;
}

OpenFile::~OpenFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

int OpenFile::Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

struct WebSite::Impl {
    WebSiteOptions Options;
};

WebSite::WebSite(WebSiteOptions options) : impl_(std::make_unique<Impl>()) { impl_->Options = std::move(options); }
WebSite::~WebSite() = default;

Response WebSite::Handle(const Request&) {
    Response r;
    r.Status = 404;
    r.ContentType = "text/plain; charset=utf-8";
    r.Body = "Not found.\n";
    return r;
}

} // namespace lumlog::web
