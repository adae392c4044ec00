#pragma once
// The DICOM toolkit as the image sources use it: a C-FIND to a remote AE and the reading of a
// file. The network one runs each C-FIND over its own association with bounded waits.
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
  // One data set per match, in the order they came; raises DicomError on any failure.
  virtual std::vector<DataSet> Find(const DataSet& identifier, const std::string& localAe,
                                    const std::string& remoteAe, const std::string& host,
                                    int port) = 0;
  virtual DataSet LoadFromFile(const std::string& path) = 0;
};

class NetworkToolkit : public DicomToolkit {
 public:
  explicit NetworkToolkit(Timeouts timeouts,
                          std::function<std::unique_ptr<Transport>()> makeTransport = MakeSocketTransport)
      : timeouts_(timeouts), makeTransport_(std::move(makeTransport)) {}

  std::vector<DataSet> Find(const DataSet& identifier, const std::string& localAe,
                            const std::string& remoteAe, const std::string& host,
                            int port) override;
  DataSet LoadFromFile(const std::string& path) override;

 private:
  Timeouts timeouts_;
  std::function<std::unique_ptr<Transport>()> makeTransport_;
};

}  // namespace dicom
