#pragma once

#include "tensorun/tensorun.hpp"

namespace cnn_face_detector {

// What a network stage keeps of the runtime: the plugin that holds the loaded network and
// runs it, and the descriptions of the network's inputs and outputs.
class CnnNrtBase {
  public:
    virtual void loadModel() = 0;

  protected:
    CnnNrtBase() = default;
    // Stages are destroyed through their own type, never through this base.
    ~CnnNrtBase() = default;

    Tensorun::InferencePlugin plugin_;
    Tensorun::InputsDataMap inputInfo_;
    Tensorun::OutputsDataMap outputInfo_;
};

}  // namespace cnn_face_detector
