// The management-query service in the terms the hardware probe is written in: namespaces,
// queries whose rows are read one at a time, and properties read by name as typed values.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace orvel::wmi {

struct Value {
    enum class Kind { Null, Unsigned, Real, Text };
    Kind kind = Kind::Null;
    std::uint64_t u = 0;
    double real = 0;
    std::string_view text;  // valid until the row is left
};

class Row {
public:
    virtual ~Row() = default;
    // False when the property cannot be read.
    virtual bool get(std::string_view property, Value* out) const = 0;
};

enum class Next { Row, End, Error };

// A running query's result rows; valid until the connection's next query.
class Rows {
public:
    virtual ~Rows() = default;
    virtual Next next(const Row** row) = 0;
};

class Connection {
public:
    virtual ~Connection() = default;
    // nullptr when the query fails.
    virtual Rows* exec_query(std::string_view wql) = 0;
};

class Client {
public:
    virtual ~Client() = default;
    // nullptr when the namespace cannot be reached.
    virtual std::unique_ptr<Connection> connect(std::string_view ns) = 0;
};

inline constexpr std::string_view kCimv2 = "ROOT\\CIMV2";
inline constexpr std::string_view kLibreHardwareMonitor = "ROOT\\LibreHardwareMonitor";
inline constexpr std::string_view kOpenHardwareMonitor = "ROOT\\OpenHardwareMonitor";
inline constexpr std::string_view kModuleQuery =
    "SELECT Capacity, ConfiguredClockSpeed, SMBIOSMemoryType FROM Win32_PhysicalMemory";
inline constexpr std::string_view kSensorQuery = "SELECT Name, Value FROM Sensor WHERE SensorType='Temperature'";

}  // namespace orvel::wmi
