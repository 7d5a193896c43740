#pragma once
// The store speaks of the hive in the hive layer's own words: the interface, its keys, its
// value types and its answers. They are named here once, so that the catalogue and the value
// helpers read as the registry calls they make.

#include "hive/hive.hpp"

namespace ambrel::policy {

using hive::Hive;
using hive::HiveFault;
using hive::KeyAccess;
using hive::KeyHandle;
using hive::OperationStatus;
using hive::RegResult;
using hive::ValueType;

}  // namespace ambrel::policy
