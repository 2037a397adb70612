// Our own declaration of the part of the ONNX Runtime C API that the program
// uses. The runtime is loaded at run time; its function table is append-only,
// so each entry keeps its position for every runtime that serves the version
// we ask for. Object types are opaque.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::audio::ort {

struct OrtStatus;
struct OrtEnv;
struct OrtSessionOptions;
struct OrtSession;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;

// The table layout below was written against this version.
inline constexpr std::uint32_t kApiVersion = 17;

enum ElementType : int { kFloat = 1, kInt64 = 7 };
enum LoggingLevel : int { kLogWarning = 2, kLogError = 3 };

struct OrtApiBase {
  const void* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};
using GetApiBaseFn = const OrtApiBase* (*)();

// Typed entries picked out of the table by position.
struct Api {
  const char* (*GetErrorMessage)(const OrtStatus*);                                           // 2
  OrtStatus* (*CreateEnv)(int, const char*, OrtEnv**);                                        // 3
  OrtStatus* (*CreateSession)(const OrtEnv*, const char*, const OrtSessionOptions*, OrtSession**);  // 7
  OrtStatus* (*Run)(OrtSession*, const OrtRunOptions*, const char* const*, const OrtValue* const*, std::size_t,
                    const char* const*, std::size_t, OrtValue**);                             // 9
  OrtStatus* (*CreateSessionOptions)(OrtSessionOptions**);                                    // 10
  OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions*, int);                                // 24
  OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions*, int);                                // 25
  OrtStatus* (*SessionGetInputCount)(const OrtSession*, std::size_t*);                        // 30
  OrtStatus* (*SessionGetOutputCount)(const OrtSession*, std::size_t*);                       // 31
  OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**);       // 33
  OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession*, std::size_t, OrtTypeInfo**);      // 34
  OrtStatus* (*SessionGetInputName)(const OrtSession*, std::size_t, OrtAllocator*, char**);   // 36
  OrtStatus* (*SessionGetOutputName)(const OrtSession*, std::size_t, OrtAllocator*, char**);  // 37
  OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*,
                                               std::size_t, int, OrtValue**);                 // 49
  OrtStatus* (*GetTensorMutableData)(OrtValue*, void**);                                      // 51
  OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo*, const OrtTensorTypeAndShapeInfo**);  // 55
  OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo*, int*);                 // 60
  OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*);           // 61
  OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t);  // 62
  OrtStatus* (*GetTensorShapeElementCount)(const OrtTensorTypeAndShapeInfo*, std::size_t*);   // 64
  OrtStatus* (*GetTensorTypeAndShape)(const OrtValue*, OrtTensorTypeAndShapeInfo**);          // 65
  OrtStatus* (*CreateCpuMemoryInfo)(int, int, OrtMemoryInfo**);                               // 69
  OrtStatus* (*AllocatorFree)(OrtAllocator*, void*);                                          // 76
  OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator**);                               // 78
  void (*ReleaseEnv)(OrtEnv*);                                                                // 92
  void (*ReleaseStatus)(OrtStatus*);                                                          // 93
  void (*ReleaseMemoryInfo)(OrtMemoryInfo*);                                                  // 94
  void (*ReleaseSession)(OrtSession*);                                                        // 95
  void (*ReleaseValue)(OrtValue*);                                                            // 96
  void (*ReleaseTypeInfo)(OrtTypeInfo*);                                                      // 98
  void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);                          // 99
  void (*ReleaseSessionOptions)(OrtSessionOptions*);                                          // 100

  // Copies the entries out of a table returned by GetApi(kApiVersion).
  static Api from_table(const void* table);
};

}  // namespace qv::audio::ort
