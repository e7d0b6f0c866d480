// The one list of what the page side and the plug-in side say to each other
// over the pipe. A frame is its length, its kind, a call number and the
// message. A request is answered by exactly one Reply, which carries the
// request's call number; a notice (call number 0) is answered by nothing.
// Either side may send a request while it waits for the reply to its own, at
// any depth, so a reply always answers the newest request still waiting.
#pragma once

#include <cstdint>

namespace npzhost::plugin_process {

#define NPZ_PLUGIN_MESSAGES(X)                                                             \
  /* towards the plug-in side */                                                           \
  X(Hello, "the process's start")           /* -> nothing: it runs and reads */            \
  X(Load, "loading the DLL")                /* path -> ok, error */                        \
  X(Initialize, "NP_Initialize")            /* extended table -> ok, error */              \
  X(NewInstance, "NPP_New")                 /* instance, names, values -> NPError */       \
  X(SetWindow, "NPP_SetWindow")             /* instance, width, height, child -> NPError */ \
  X(GetScriptableObject, "NPP_GetValue")    /* instance -> NPError, object */              \
  X(DestroyInstance, "NPP_Destroy")         /* instance -> NPError, still subclassed */    \
  X(CountRemains, "the unload check")       /* -> objects, blocks of host memory */        \
  X(Shutdown, "NP_Shutdown")                /* -> nothing */                               \
  /* towards the page side */                                                              \
  X(GetWindowObject, "NPN_GetValue")        /* instance -> NPError, object */              \
  X(Crashed, "a crash notice")              /* notice: what ended the process */           \
  /* either way: the class table of an object of the other side */                         \
  X(HasMethod, "hasMethod")                 /* object, name -> bool */                     \
  X(Invoke, "invoke")                       /* object, name, arguments -> bool, result */  \
  X(InvokeDefault, "invokeDefault")         /* object, arguments -> bool, result */        \
  X(HasProperty, "hasProperty")             /* object, name -> bool */                     \
  X(GetProperty, "getProperty")             /* object, name -> bool, result */             \
  X(SetProperty, "setProperty")             /* object, name, value -> bool */              \
  X(RemoveProperty, "removeProperty")       /* object, name -> bool */                     \
  X(ReleaseObject, "a release notice")      /* notice: the other side let go of object */  \
  X(Reply, "a reply")

enum class Message : uint8_t {
#define NPZ_MESSAGE_ENUM(name, text) name,
  NPZ_PLUGIN_MESSAGES(NPZ_MESSAGE_ENUM)
#undef NPZ_MESSAGE_ENUM
  Count
};

// What the call is, for the line that says a plug-in does not answer.
const char* MessageText(Message message);
// A notice gets no reply.
inline bool IsNotice(Message message) {
  return message == Message::Crashed || message == Message::ReleaseObject;
}

// The word that starts an npzhost as the plug-in side, followed by the
// decimal value of the inherited pipe handle: nothing else of a page ever
// goes on its command line.
constexpr char kPluginSideRole[] = "--plugin-process";

}  // namespace npzhost::plugin_process
