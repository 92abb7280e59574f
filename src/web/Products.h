// The products of a data file the web site makes on first request and keeps in the network's
// "webcache" folder: the calibrated table as text (what `lumlog calibrate` writes), as CF netCDF,
// and the solar day plot of the file's last local day as SVG.
//
// A product's cache name is a digest of its kind and of the paths, sizes, modification times and
// inodes of the data file, the Solar Info and the Calibration Info, so that a change of any of
// them makes it anew; it is written under a temporary name and renamed, so that no reader sees a
// torn file. Making is serialised (the engine runs one operation at a time in a process): of two
// requests for the same product the second finds it made.
#pragma once
#include "web/DecodedFiles.h"
#include "web/Health.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace lumlog::web {

enum class ProductKind { Table, Netcdf, Plot };

struct ProductInputs {
    std::string folder;           // the profile folder's real path
    std::string dataFile;         // the data file's real path inside it
    std::string solFile, calFile; // empty: none in the folder
    std::string site, logger;     // recorded in the netCDF file
    double altitudeMetres = 0;
    // The day plot: the local day (day number; 0: the file's last) and the channel (0: channel 2,
    // or 1 when the Solar Info has one).
    int32_t plotDay = 0;
    int plotChannel = 0;
};

class Products {
  public:
    Products(std::string cacheDir, size_t maxDecoded)
        : cacheDir_(std::move(cacheDir)), decoded_(maxDecoded) {}

    // The product's cache path, made when it is not there yet. Empty with why set when it cannot
    // be made (why is the operator's text, without paths of the disk).
    std::string Get(ProductKind kind, const ProductInputs& in, std::string& why);

    // Runs work under the engine's lock and the folder's data-lock turn (work that decodes data files
    // elsewhere: the optical depth).
    template <class Work>
    void WithEngine(const std::string& folder, Work work) {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // The file work decodes counts among the decoded files held at once.
        decoded_.MakeRoom(1);
        std::lock_guard<std::mutex> data(DataLockMutex(folder));
        work();
    }
    void SetMaxDecoded(size_t n) {
        std::lock_guard<std::mutex> lock(engineMutex_);
        decoded_.SetCapacity(n);
    }
    size_t DecodedCount() {
        std::lock_guard<std::mutex> lock(engineMutex_);
        return decoded_.Size();
    }
    // How many products were made (not found in the cache) since the start.
    int Made() {
        std::lock_guard<std::mutex> lock(engineMutex_);
        return made_;
    }
    const std::string& CacheDir() const { return cacheDir_; }

  private:
    std::string Make(ProductKind kind, const ProductInputs& in, const std::string& path, std::string& why);
    std::string cacheDir_;
    std::mutex engineMutex_;
    DecodedFiles decoded_;
    int made_ = 0;
    int temporaries_ = 0;
};

// The text with every occurrence of folder (a path of the disk) replaced by replacement.
std::string WithoutPath(std::string text, const std::string& folder, const std::string& replacement);

} // namespace lumlog::web
