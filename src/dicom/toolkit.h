#pragma once
// The DICOM toolkit as the image sources use it: a C-FIND to a remote AE and the reading of a
// file. The network one runs each C-FIND over its own association, every wait ending by the
// deadline of the source's conversation.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dicom/association.h"
#include "dicom/data_set.h"

namespace dicom {

class DicomToolkit {
 public:
  virtual ~DicomToolkit() = default;
  // One data set per match, in the order they came; raises DicomError on any failure (and
  // dbtools::WorkAbandoned when the wait was given up).
  virtual std::vector<DataSet> Find(const DataSet& identifier, const std::string& localAe,
                                    const std::string& remoteAe, const std::string& host, int port,
                                    const Deadline& deadline) = 0;
  // The file's elements up to `lastNeeded` (the file read no further); raises DicomError when it
  // cannot be read as DICOM.
  virtual DataSet LoadFileHead(const std::string& path, Tag lastNeeded) = 0;
};

class NetworkToolkit : public DicomToolkit {
 public:
  explicit NetworkToolkit(
      std::function<std::unique_ptr<Transport>()> makeTransport = [] { return MakeSocketTransport(); })
      : makeTransport_(std::move(makeTransport)) {}

  std::vector<DataSet> Find(const DataSet& identifier, const std::string& localAe,
                            const std::string& remoteAe, const std::string& host, int port,
                            const Deadline& deadline) override;
  DataSet LoadFileHead(const std::string& path, Tag lastNeeded) override;

 private:
  std::function<std::unique_ptr<Transport>()> makeTransport_;
};

}  // namespace dicom
