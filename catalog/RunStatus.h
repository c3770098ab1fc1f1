#pragma once

namespace kadrix {

// How a walk, an import or a whole catalogue run ended.
enum class RunStatus { Completed, Aborted, Failed };

}  // namespace kadrix
