#include "tools/npzhost/page/window/plugin_elements.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

#include "tools/npzhost/operations/output_format.h"

namespace npzhost::page {

namespace {

// NPP_New's argc is a 16-bit count.
const size_t kMaxArguments = 32767;


}  // namespace

PluginElements::PluginElements(BrowserPlugins& plugins, PageReport& report, PluginBridge& bridge,
                               std::function<bool()> stopped)
    : plugins_(plugins),
      host_(plugins.Host()),
      report_(report),
      bridge_(bridge),
      stopped_(std::move(stopped)) {
  plugins_.Attach(this);
}

PluginElements::~PluginElements() { plugins_.Detach(this); }

size_t PluginElements::LiveCount() const {
  size_t live = 0;
  for (const auto& element : elements_) live += element->live ? 1 : 0;
  return live;
}

void PluginElements::InstancesGone(const std::vector<NPP>& instances) {
  for (auto& element : elements_) {
    for (NPP npp : instances) {
      if (!element->live || &element->instance.npp != npp) continue;
      element->live = false;
      element->gone = true;
      bridge_.ForgetObjectsOf(npp);
    }
  }
}

void PluginElements::CollectGone() {
  for (auto& element : elements_) {
    if (!element->gone) continue;
    element->gone = false;
    const size_t freed = host_.Browser().InvalidateObjectsOf(&element->instance.npp);
    report_.Note("crash", element->label + ": instance gone with its process" +
                              (freed ? ", " + Counted(freed, "object") + " of it freed" : ""));
  }
}

int PluginElements::Instantiate(const std::string& elementJson) {
  plugins_.CollectGone();
  if (stopped_() || !plugins_.Load()) return -1;
  const nlohmann::json element = nlohmann::json::parse(elementJson, nullptr, false);
  if (element.is_discarded()) return -1;
  auto embedded = std::make_unique<Element>();
  embedded->label = element.value("label", std::string("element"));
  std::vector<std::string> texts;
  std::vector<bool> isNull;
  auto add = [&texts, &isNull](const nlohmann::json& name, const nlohmann::json& value) {
    texts.push_back(name.is_string() ? name.get<std::string>() : std::string());
    isNull.push_back(false);
    texts.push_back(value.is_string() ? value.get<std::string>() : std::string());
    isNull.push_back(!value.is_string());
  };
  for (const auto& attribute : element["attributes"]) add(attribute[0], attribute[1]);
  // An <object>'s params follow its attributes after a "PARAM" entry.
  if (element.value("tag", std::string()) == "object") {
    add("PARAM", nullptr);
    for (const auto& param : element["params"]) add(param[0], param[1]);
  }
  const size_t given = texts.size() / 2;
  if (given > kMaxArguments) {
    report_.Note("embed", embedded->label + ": " + std::to_string(given) +
                              " attributes and params, NPP_New's 16-bit argc passes the first " +
                              std::to_string(kMaxArguments));
    texts.resize(kMaxArguments * 2);
    isNull.resize(kMaxArguments * 2);
  }
  std::vector<const char*> names, values;
  for (size_t i = 0; i < texts.size(); i += 2) {
    names.push_back(texts[i].c_str());
    values.push_back(isNull[i + 1] ? nullptr : texts[i + 1].c_str());
  }
  if (!topLevelWindowTried_) {
    topLevelWindowTried_ = true;
    topLevelWindow_ = std::make_unique<HostWindow>(nullptr);
    if (!topLevelWindow_->Handle()) {
      topLevelWindow_.reset();
      report_.Note("embed", "no top-level window can be made here: message-only windows instead");
    }
  }
  const int width = element.value("width", -1), height = element.value("height", -1);
  // Without a size an element has the size of a replaced element in CSS.
  const uint32_t windowWidth = width < 0 ? 300 : width, windowHeight = height < 0 ? 150 : height;
  NPError result = host_.NewElementInstance(&embedded->instance, names, values);
  embedded->live = result == NPERR_NO_ERROR;
  const char* refusedBy = embedded->live ? nullptr : "NPP_New";
  if (!refusedBy) {
    result = topLevelWindow_ ? host_.SetChildWindow(&embedded->instance, topLevelWindow_->Handle(),
                                                    windowWidth, windowHeight)
                             : host_.SetWindow(&embedded->instance, windowWidth, windowHeight);
    if (result != NPERR_NO_ERROR) refusedBy = "NPP_SetWindow";
  }
  NPObject* object = nullptr;
  std::optional<HRESULT> controlResult;
  if (!refusedBy) {
    host_.Probe().ClearLogs();
    object = host_.ScriptableObject(&embedded->instance, &result);
    const auto& creations = host_.Probe().CoCreations();
    if (!creations.empty()) controlResult = creations.front().result;
    if (result != NPERR_NO_ERROR || !object) {
      refusedBy = "NPP_GetValue(NPPVpluginScriptableNPObject)";
    }
  }
  if (refusedBy) {
    report_.Problem("embed", std::string(refusedBy) + " refused for " + embedded->label + ": " +
                                 NPErrorName(result), FailureKind::InstanceRefused);
  } else {
    report_.Note("embed", embedded->label + ": instance with a window of " +
                              std::to_string(windowWidth) + "x" + std::to_string(windowHeight) +
                              ", script object ready");
  }
  embedded->handle = object ? bridge_.AddObject(object, embedded->label, controlResult) : -1;
  const int handle = embedded->handle;
  elements_.push_back(std::move(embedded));
  return handle;
}

void PluginElements::Remove(int handle) {
  for (auto& element : elements_) {
    if (element->live && element->handle == handle) Destroy(*element, false);
  }
}

void PluginElements::DestroyAll() {
  plugins_.CollectGone();
  for (auto& element : elements_) {
    if (element->live) Destroy(*element, true);
  }
  plugins_.CollectGone();
}

void PluginElements::Destroy(Element& element, bool atUnload) {
  element.live = false;
  const NPError destroyed = host_.Destroy(&element.instance);
  if (destroyed != NPERR_NO_ERROR) {
    report_.Problem("unload", "NPP_Destroy refused for " + element.label + ": " +
                                  NPErrorName(destroyed), FailureKind::LeftBehind);
  }
  if (host_.WindowLeftSubclassed(&element.instance)) {
    report_.Problem("unload", "the window of " + element.label +
                                  " is still subclassed after NPP_Destroy", FailureKind::LeftBehind);
  }
  bridge_.ForgetObjectsOf(&element.instance.npp);
  const size_t freed = host_.Browser().InvalidateObjectsOf(&element.instance.npp);
  report_.Note(atUnload ? "unload" : "remove",
               element.label + ": instance destroyed" +
                   (freed ? ", " + Counted(freed, "object") + " of it invalidated and freed" : ""));
}

}  // namespace npzhost::page
