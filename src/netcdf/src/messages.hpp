/*
 * Keeps every message text of the netCDF/HDF5 layer and of the forecast-archive reader as
 * constexpr tables, one per enum. Each table is keyed by its enum type through a message_table
 * overload. A small wrapper, read_text or archive_text, turns an enum value and its arguments into
 * a std::string through msg::format_message. Error kinds have their own texts, and the reader
 * details fill the "{}" of kinds such as InvalidData or TypeMismatch. For example, InvalidData
 * wrapping VariableTooLarge reads "invalid data: variable t of shape ... is too large to read".
 */
#pragma once
// Every message text of hollin (the netCDF and HDF5 access layer), in one place: the texts of
// its two error types and the details its readers put into them. Texts of the netCDF-C and
// HDF5 libraries pass through as they are.
//
// Each table has one row per value of its enum, in enum order (checked below); "{}" stands for
// the next argument (velmora_core/error_kit.hpp), and a call's argument count is checked at
// compile time.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "hollin/types.hpp"
#include "velmora_core/error_kit.hpp"

namespace hollin {

namespace msg = velmora_core::messages;

// ---- The kinds' own texts ----------------------------------------------------------------

inline constexpr std::array<msg::Row<ReaderErrorKind>, ReaderError::kKindCount> kReaderErrorTexts = {{
    {ReaderErrorKind::Io, "I/O error: {}"},
    {ReaderErrorKind::InvalidMagic, "invalid NetCDF magic bytes"},
    {ReaderErrorKind::UnsupportedVersion, "unsupported NetCDF format version {}"},
    {ReaderErrorKind::VariableNotFound, "variable not found: {}"},
    {ReaderErrorKind::DimensionNotFound, "dimension not found: {}"},
    {ReaderErrorKind::AttributeNotFound, "attribute not found: {}"},
    {ReaderErrorKind::GroupNotFound, "group not found: {}"},
    {ReaderErrorKind::TypeMismatch, "type mismatch: expected {}, got {}"},
    {ReaderErrorKind::InvalidData, "invalid data: {}"},
    {ReaderErrorKind::Hdf5, "HDF5 error: {}"},
}};
// The array is sized by the kind count. A kind added without a row would leave a value-initialized
// row at the end, and this check runs over every row.
static_assert(msg::rows_in_order(kReaderErrorTexts));

// Netcdf and Hdf5 each take one argument, the text of the error they wrap. DimensionTooLarge takes
// two arguments: the dimension's name, then its size.
inline constexpr std::array<msg::Row<ErrorKind>, Error::kKindCount> kErrorTexts = {{
    {ErrorKind::Netcdf, "NetCDF read error: {}"},  // the reader error's text
    {ErrorKind::Hdf5, "HDF5 read error: {}"},
    {ErrorKind::VariableNotFound, "variable not found: {}"},
    {ErrorKind::DimensionTooLarge, "dimension size for {} exceeds usize: {}"},
}};
// This check is the same order test as the one for the reader-kind table, applied to the top-level
// kinds.
static_assert(msg::rows_in_order(kErrorTexts));

// The overload is picked by the enum type alone. A message value of ReaderErrorKind or ErrorKind
// therefore leads to its table without naming the table.
constexpr const auto& message_table(ReaderErrorKind) { return kReaderErrorTexts; }
constexpr const auto& message_table(ErrorKind) { return kErrorTexts; }

namespace detail {

// ---- What the readers report ---------------------------------------------------------------

enum class ReadMessage : std::uint8_t {
  // OsError takes the system's error text and then the errno value. For example, ("No such file or
  // directory", 2) gives "No such file or directory (os error 2)".
  OsError,
  NulInFileName,
  NotRegularFile,
  // NumericTypeExpected has no placeholder. It is used as the "expected" half of a TypeMismatch,
  // which gives "type mismatch: expected numeric type, got char".
  NumericTypeExpected,
  VariableTooLarge,
  // SelectionRank takes three arguments: the number of selectors, the variable name, then the
  // rank.
  SelectionRank,
  // IndexOutOfBounds takes three arguments: the index, the axis number counted from 0, then the
  // length of that axis.
  IndexOutOfBounds,
  InvalidRange,
  UnsupportedAttributeType,
  // HDF5 datasets (texts that HDF5's own error stack replaces when it has one)
  Hdf5Dataspace,
  Hdf5DataspaceRank,
  Hdf5SelectHyperslab,
  Hdf5ReadDataset,
  Hdf5OpenFile,
  Hdf5OpenImage,
  Hdf5OpenDataset,
  Hdf5EmptyImage,
  // Hdf5SelectionRank and SelectionRank take the same arguments in the same order: count, name,
  // rank.
  Hdf5SelectionRank,
  Hdf5IndexOutOfBounds,
  Hdf5ZeroStep,
  // Hdf5RangeStart reports a start beyond the axis. Hdf5ZeroStep reports only the axis number.
  Hdf5RangeStart,
  Hdf5TypeMismatch,
  Hdf5DatasetTooLarge,
  // Count is not a message. Because the enumerators start at 0, its value equals the number of
  // messages before it.
  Count
};

// The rows must follow the enum order above, one row per enumerator before Count. The trailing
// comments name what each "{}" receives, in order.
inline constexpr msg::Table<ReadMessage> kReadMessages = {{
    {ReadMessage::OsError, "{} (os error {})"},  // strerror's text, errno
    {ReadMessage::NulInFileName, "file name contained an unexpected NUL byte"},
    // what the path holds: "a FIFO", "a socket", "a device"
    {ReadMessage::NotRegularFile, "the path holds {}, not a regular file: only regular files are read"},
    {ReadMessage::NumericTypeExpected, "numeric type"},  // TypeMismatch: what was expected
    {ReadMessage::VariableTooLarge, "variable {} of shape {} is too large to read"},
    {ReadMessage::SelectionRank, "selection of {} axes for variable {} of rank {}"},
    {ReadMessage::IndexOutOfBounds, "index {} is out of bounds for axis {} of length {}"},
    {ReadMessage::InvalidRange, "invalid range selection on axis {}"},
    {ReadMessage::UnsupportedAttributeType, "unsupported type of attribute {}"},
    {ReadMessage::Hdf5Dataspace, "failed to get dataspace"},
    {ReadMessage::Hdf5DataspaceRank, "failed to get dataspace rank"},
    {ReadMessage::Hdf5SelectHyperslab, "failed to select hyperslab"},
    {ReadMessage::Hdf5ReadDataset, "failed to read dataset"},
    {ReadMessage::Hdf5OpenFile, "unable to open file"},
    {ReadMessage::Hdf5OpenImage, "unable to open file image"},
    {ReadMessage::Hdf5OpenDataset, "unable to open dataset {}"},
    {ReadMessage::Hdf5EmptyImage, "file image is empty"},
    {ReadMessage::Hdf5SelectionRank, "selection has {} selectors but dataset {} has rank {}"},
    {ReadMessage::Hdf5IndexOutOfBounds, "index {} out of bounds for axis {} of length {}"},
    {ReadMessage::Hdf5ZeroStep, "range step of 0 on axis {}"},
    {ReadMessage::Hdf5RangeStart, "range start {} out of bounds for axis {} of length {}"},
    {ReadMessage::Hdf5TypeMismatch, "cannot read {} dataset {} as {}"},  // stored type, name, wanted type
    {ReadMessage::Hdf5DatasetTooLarge, "dataset {} of shape {} is too large to read"},
}};
// Inserting an enumerator without inserting its row at the same place makes this assertion fail at
// compile time.
static_assert(msg::rows_in_order(kReadMessages));

// This overload lets format_message<M> with M of type ReadMessage reach kReadMessages.
constexpr const auto& message_table(ReadMessage) { return kReadMessages; }

// M is a template argument, so the row and its placeholder count are fixed at compile time. A call
// with the wrong number of arguments does not build.
template <ReadMessage M, class... Args>
std::string read_text(const Args&... args) {
  // Each argument fills the next "{}" from left to right.
  return msg::format_message<M>(args...);
}

}  // namespace detail
}  // namespace hollin

namespace velmora_io::earth2_archive::detail {

namespace msg = velmora_core::messages;

// ---- The forecast-archive reader (IoError::Earth2Archive texts) ------------------------------

enum class ArchiveMessage : std::uint8_t {
  // locating the archive file
  LocalAifsSource,
  // LocalArchiveOnly takes two arguments: the model name, then the source that was asked for.
  LocalArchiveOnly,
  AifsInferenceArchiveUnset,
  Earth2ArchiveUnset,
  ArchiveFileMissing,
  // MemberBeyondFileCount takes three arguments: the member, the model or path it was requested
  // for, then the number of members the file has.
  MemberBeyondFileCount,
  // MemberNotFoundInFile is for a member request when the file gives no way to tell members apart.
  MemberNotFoundInFile,
  // opening and mapping
  OpenForMmap,
  MmapFailed,
  // OpenHdf5Path and DatasetRead carry HDF5's own text as their last argument.
  OpenHdf5Path,
  // FileShrank takes three arguments: the path, the size when the file was mapped, then the
  // smaller size found later.
  FileShrank,
  OpenFailed,
  ReadFailed,
  UnsupportedDtype,
  DatasetRead,
  // the grid
  CoordinatesEmpty,
  // LatNotFinite and LonNotFinite each take the offending coordinate value.
  LatNotFinite,
  LonNotFinite,
  // 2-D and member reads
  VariableNotInHdf5,
  ValueCount,
  // UnsupportedShape takes four arguments: the variable, the shape found, then the two expected
  // grid lengths.
  UnsupportedShape,
  // UnsupportedShapeOrMember takes five arguments. The last two grid lengths are used in both
  // expected forms, with and without a leading member axis.
  UnsupportedShapeOrMember,
  EmptyMemberDimension,
  MemberBeyondVariable,
  MemberSelectorShape,
  MemberSliceOutOfBounds,
  MemberSliceReadFailed,
  // MemberSliceValueCount takes four arguments: the member, the variable, the value count found,
  // then the count expected.
  MemberSliceValueCount,
  MemberSliceShape,
  MemberValueCount,
  // StatisticForDeterministic takes four arguments. The last two are joined by an underscore to
  // spell the aggregate variable name that was looked for.
  StatisticForDeterministic,
  // the pressure volume
  NoCompletePressureLevels,
  // InconsistentPressureVolume has no placeholders. It is the text used when the decoded
  // pressure-level sizes do not agree.
  InconsistentPressureVolume,
  Count
};

// Rows follow ArchiveMessage order. Texts with a placeholder for a path or variable expect the
// caller to supply that text.
inline constexpr msg::Table<ArchiveMessage> kArchiveMessages = {{
    {ArchiveMessage::LocalAifsSource,
     "{} local AIFS NetCDF reads require --source aifs-inference or --source earth2-archive"},  // model
    {ArchiveMessage::LocalArchiveOnly, "{} is local-archive only; requested source {}"},        // model, source
    {ArchiveMessage::AifsInferenceArchiveUnset, "VELMORA_AIFS_INFERENCE_ARCHIVE is not set for aifs-inference source"},
    {ArchiveMessage::Earth2ArchiveUnset, "VELMORA_EARTH2_ARCHIVE is not set"},
    {ArchiveMessage::ArchiveFileMissing, "archive file is missing: {}"},
    {ArchiveMessage::MemberBeyondFileCount, "member {} requested for {}, but file has {} members"},
    {ArchiveMessage::MemberNotFoundInFile,
     "member {} requested for {}, but no member dimension, ensemble_size attribute, or member-specific file name "
     "was found"},
    {ArchiveMessage::OpenForMmap, "failed to open {} for HDF5 mmap: {}"},  // path, the system's text
    {ArchiveMessage::MmapFailed, "failed to mmap {}: {}"},
    {ArchiveMessage::OpenHdf5Path, "failed to open Earth2 HDF5 path {}: {}"},  // path, HDF5's text
    {ArchiveMessage::FileShrank, "archive file {} shrank from {} to {} bytes while it was mapped"},
    {ArchiveMessage::OpenFailed, "failed to open {}: {}"},  // variable, the reader's text
    {ArchiveMessage::ReadFailed, "failed to read {}: {}"},  // variable, the reader's text
    {ArchiveMessage::UnsupportedDtype, "unsupported Earth2 HDF5 dtype for {}: {}"},
    {ArchiveMessage::DatasetRead, "{}: {}"},  // dataset, HDF5's text
    {ArchiveMessage::CoordinatesEmpty, "lat/lon coordinates are empty"},
    {ArchiveMessage::LatNotFinite, "lat coordinate {} is not finite"},
    {ArchiveMessage::LonNotFinite, "lon coordinate {} is not finite"},
    {ArchiveMessage::VariableNotInHdf5, "variable {} not found in Earth2 HDF5 file"},
    {ArchiveMessage::ValueCount, "variable {} had {} values, expected {}"},
    {ArchiveMessage::UnsupportedShape, "variable {} had unsupported shape {}; expected [{}, {}]"},
    {ArchiveMessage::UnsupportedShapeOrMember,
     "variable {} had unsupported shape {}; expected [{}, {}] or [member, {}, {}]"},
    {ArchiveMessage::EmptyMemberDimension, "variable {} has an empty member dimension"},
    {ArchiveMessage::MemberBeyondVariable, "member {} requested for variable {}, but file has {} members"},
    {ArchiveMessage::MemberSelectorShape,
     "member {} selector requested for variable {} with unsupported shape {}; expected [member, {}, {}]"},
    {ArchiveMessage::MemberSliceOutOfBounds, "member {} slice for variable {} is out of bounds"},
    {ArchiveMessage::MemberSliceReadFailed, "failed to read member {} slice for {}: {}"},
    {ArchiveMessage::MemberSliceValueCount, "member {} slice for variable {} had {} values, expected {}"},
    {ArchiveMessage::MemberSliceShape, "member {} slice for variable {} had unsupported shape {}; expected [{}, {}]"},
    {ArchiveMessage::MemberValueCount, "variable {} had {} values, expected {} for {} members"},
    {ArchiveMessage::StatisticForDeterministic,
     "{} selector requested for deterministic variable {}; no aggregate variable {}_{} was present"},
    {ArchiveMessage::NoCompletePressureLevels, "no complete pressure levels found in Earth2 archive file"},
    {ArchiveMessage::InconsistentPressureVolume, "decoded pressure volume had inconsistent sizes"},
}};
// The same order check as the hollin tables, applied to the archive messages.
static_assert(msg::rows_in_order(kArchiveMessages));

// This overload lets format_message<M> reach kArchiveMessages for ArchiveMessage values, in this
// namespace.
constexpr const auto& message_table(ArchiveMessage) { return kArchiveMessages; }

// archive_text is the archive counterpart of read_text. The argument count is checked against the
// row at compile time.
template <ArchiveMessage M, class... Args>
std::string archive_text(const Args&... args) {
  // The result is a plain string, which callers place into their own error type.
  return msg::format_message<M>(args...);
}

}  // namespace velmora_io::earth2_archive::detail
