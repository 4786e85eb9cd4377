/*
 * Tests View rendering against templates written into a temporary resources directory: HTML
 * escaping of values, partials, url_for links built from route names, custom filters, the version
 * value and render errors. SetUp registers one named route so url_for has something to resolve.
 */
#include "view/view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_dir.h"
#include "web/environment.h"
#include "web/router.h"

namespace qs::view {
namespace {

class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.path() / "templates" / "partials");
    setenv("QUILLSTONE_RESOURCES", dir_.path().c_str(), 1);
    // Registers eleve_detail in the eleves group, which templates address as eleves.eleve_detail
    // with eleve_id taken from the context.
    web::RouteGroup eleves(router_, "eleves");
    eleves.guarded({"GET"}, "/eleve/<int:eleve_id>", "eleve_detail", nullptr);
  }
  void TearDown() override { unsetenv("QUILLSTONE_RESOURCES"); }
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.path() / "templates" / name) << text;
  }
  test::TempDir dir_;
  web::Router router_;
};

TEST_F(ViewTest, EscapesValuesAndBuildsLinksByRouteName) {
  write("page.html", "<p>{{nom}}</p><a href=\"{{#url_for}}eleves.eleve_detail eleve_id={{id}}{{/url_for}}\">x</a>{{> pied}}");
  write("partials/pied.html", "<footer>{{version}}</footer>");
  View view(dir_.path() / "templates", router_);
  const std::string out = view.render("page.html", {{"nom", "<b>Zoé & \"Léa\"</b>"}, {"id", 17}});
  // No VERSION file exists yet, so the partial renders the version as unknown.
  EXPECT_EQ(out, "<p>&lt;b&gt;Zoé &amp; &quot;Léa&quot;&lt;/b&gt;</p><a href=\"/eleve/17\">x</a><footer>unknown</footer>");
}

TEST_F(ViewTest, FiltersReceiveTheRawValueAndTheirResultIsEscaped) {
  write("f.html", "{{#majuscules}}{{{nom}}}{{/majuscules}}|{{#gras}}{{{nom}}}{{/gras}}");
  View view(dir_.path() / "templates", router_);
  view.register_filter("majuscules", [](const std::string& s) {
    std::string out = s;
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  });
  // The true argument keeps gras's output unescaped, so its tags and the raw a<b pass through,
  // while the majuscules result is escaped.
  view.register_filter("gras", [](const std::string& s) { return "<b>" + s + "</b>"; }, true);
  EXPECT_EQ(view.render("f.html", {{"nom", "a<b"}}), "A&lt;B|<b>a<b</b>");
  EXPECT_EQ(view.apply_filter("majuscules", "x"), "X");
}

TEST_F(ViewTest, VersionIsReadAtEachCallAndUnknownWhenMissing) {
  write("v.html", "{{version}}");
  View view(dir_.path() / "templates", router_);
  EXPECT_EQ(view.render("v.html", nlohmann::json::object()), "unknown");
  // Surrounding spaces and the newline are trimmed, and the same View then shows the new value, so
  // the version is not fixed when the View is built.
  std::ofstream(dir_.path() / "VERSION") << "  2.4.1\n";
  EXPECT_EQ(web::get_version(), "2.4.1");
  EXPECT_EQ(view.render("v.html", nlohmann::json::object()), "2.4.1");
}

TEST_F(ViewTest, MissingTemplateOrUnknownRouteIsAnError) {
  write("lien.html", "{{#url_for}}nulle.part{{/url_for}}");
  View view(dir_.path() / "templates", router_);
  EXPECT_THROW(view.render("absent.html", nlohmann::json::object()), std::runtime_error);
  // An unknown route name in url_for fails the whole render instead of producing an empty link.
  EXPECT_THROW(view.render("lien.html", nlohmann::json::object()), std::exception);
}

}  // namespace
}  // namespace qs::view
