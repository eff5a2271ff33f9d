// The view's master style sheet: the defaults of the elements pages use.
#pragma once

namespace platform::htmlview {

// Gives litehtml the defaults it applies to page elements; Page loads the sheet into its context
// before it parses any HTML. The display values matter beyond looks: Page::collect skips an
// element with display none together with its children, so form controls and scripts yield no
// text, links or anchors, and inline-block keeps a picture within the block around it.
// Presentational adds to these rules and relies on them: an hr is drawn as a solid top border
// here, and its size and colour attributes change only that border's width and colour.
inline constexpr char kMasterStyleSheet[] = R"css(
html { display: block; }
head, title, style, script, noscript, meta, link, base, param, object, embed, iframe, frame, frameset,
input, select, textarea, button, option, optgroup, map, area { display: none; }
body { display: block; margin: 4px; }
div, p, blockquote, center, form, address, dl, dt, dd, ul, ol, pre, h1, h2, h3, h4, h5, h6, section,
article, header, footer, nav, aside, figure, figcaption, main { display: block; }
p { margin-top: 0.5em; margin-bottom: 0.5em; }
blockquote { margin: 0.5em 1.5em; }
center { text-align: center; }
dd { margin-left: 1.5em; }
ul, ol { margin-top: 0.5em; margin-bottom: 0.5em; padding-left: 1.5em; }
ul { list-style-type: disc; }
ol { list-style-type: decimal; }
li { display: list-item; }
h1 { font-size: 1.6em; font-weight: bold; margin: 0.4em 0; }
h2 { font-size: 1.4em; font-weight: bold; margin: 0.4em 0; }
h3 { font-size: 1.2em; font-weight: bold; margin: 0.4em 0; }
h4, h5, h6 { font-weight: bold; margin: 0.4em 0; }
pre { white-space: pre; }
b, strong, th { font-weight: bold; }
i, em, cite, var, dfn, address { font-style: italic; }
u, ins { text-decoration: underline; }
s, strike, del { text-decoration: line-through; }
small { font-size: 0.85em; }
big { font-size: 1.2em; }
sub { vertical-align: sub; font-size: 0.8em; }
sup { vertical-align: super; font-size: 0.8em; }
a[href] { color: #0000FF; text-decoration: underline; }
img { display: inline-block; }
br { display: block; }
hr { display: block; height: 0; margin: 4px 0; border-top: 1px solid #808080; }
table { display: table; border-collapse: separate; border-spacing: 2px; }
caption { display: table-caption; text-align: center; }
thead { display: table-header-group; vertical-align: middle; }
tbody { display: table-row-group; vertical-align: middle; }
tfoot { display: table-footer-group; vertical-align: middle; }
col { display: table-column; }
colgroup { display: table-column-group; }
tr { display: table-row; vertical-align: inherit; }
td, th { display: table-cell; vertical-align: inherit; padding: 1px; }
th { text-align: center; }
)css";

}  // namespace platform::htmlview
