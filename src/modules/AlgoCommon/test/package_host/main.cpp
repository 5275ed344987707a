// A host outside the suite's tree, built against an install.
#include <sorva/ac.hpp>
#include <sorva/ac/ocv.hpp>

#include <iostream>
#include <sstream>

int main() {
    const auto v = sorva::ac::version();
    std::ostringstream precision;
    precision << sorva::ac::Precision::FP16;
    const cv::Mat image(4, 6, CV_8UC3);
    const auto view = sorva::ac::ocv::toImageView(sorva::ac::ImageFormat::BGR_8, image);
    if (v.major != 4 || v.minor != 0 || v.patch != 2 || precision.str() != "FP16" ||
        view.width() != 6 || view.height() != 4) {
        std::cerr << "unexpected results from the installed libraries\n";
        return 1;
    }
    return 0;
}
