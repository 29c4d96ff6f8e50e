# Root entry points. The repository is the src/ folder of a catkin workspace; these targets
# keep their own workspace in .ws/ so that a clone builds and tests with no set-up by hand.
SHELL := /bin/bash
ROOT := $(CURDIR)
WS ?= $(ROOT)/.ws
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
# The python3 first on PATH may lack the ROS modules: catkin must use Debian's.
CATKIN := catkin_make -C $(WS) -DPYTHON_EXECUTABLE=/usr/bin/python3 \
	-DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
PACKAGES := $(patsubst %/package.xml,%,$(wildcard */package.xml))
# The navigation stack (make nav) as an underlay: .ws extends it once it is built, so that
# roslaunch finds move_base. A change of underlay reconfigures .ws (--force-cmake): catkin
# reads the parent workspaces only when CMake runs.
NAV_WS ?= $(ROOT)/.ws-nav
define catkin_ws
u=""; [ -f $(NAV_WS)/devel/setup.bash ] && u=$(NAV_WS); \
	force=""; [ -f $(WS)/underlay.txt ] && [ "$$(cat $(WS)/underlay.txt)" = "$$u" ] || force=--force-cmake; \
	if [ -n "$$u" ]; then source $$u/devel/setup.bash; fi; \
	$(CATKIN) $$force -j$(JOBS) $(1) && echo "$$u" > $(WS)/underlay.txt
endef

.PHONY: deps workspace nav build test demo bench bench-nav view-check soak format lint clean

deps:
	@bash tools/deps.sh

workspace:
	@mkdir -p $(WS)/src
	@for p in $(PACKAGES); do ln -sfn $(ROOT)/$$p $(WS)/src/$$p; done

# A .ws built before the underlay is re-extended here, so that `make nav` alone is enough for
# the nav demo. The sanitizer workspaces stay as they are: they never run move_base.
nav: deps
	@NAV_WS=$(NAV_WS) JOBS=$(JOBS) bash tools/nav.sh
	@if [ -f $(WS)/build/CMakeCache.txt ]; then \
	  echo "nav: $(WS) extends $(NAV_WS) (log in $(WS)/nav-extend.log)"; \
	  { $(call catkin_ws,); } > $(WS)/nav-extend.log 2>&1 || \
	  { tail -n 40 $(WS)/nav-extend.log; echo "nav: rebuilding $(WS) failed"; exit 1; }; \
	fi
	@NAV_WS=$(NAV_WS) bash tools/nav.sh --hint $(abspath $(ROOT)/..)

build: deps workspace
	@$(call catkin_ws,)

# The navigation underlay first where a source is reachable (its tests are skipped otherwise).
# The build output goes to a log, shown only when the build fails.
test: deps
	@NAV_WS=$(NAV_WS) JOBS=$(JOBS) bash tools/nav.sh --if-reachable
	@mkdir -p $(WS)
	@echo "test: building the workspace and its tests (log in $(WS)/build.log)"
	@{ $(MAKE) --no-print-directory build && $(call catkin_ws,tests); } > $(WS)/build.log 2>&1 || \
	  { tail -n 60 $(WS)/build.log; echo "test: the build failed; full log in $(WS)/build.log"; exit 1; }
	@bash tools/run_tests.sh $(WS)

demo: build
	@bash tools/demo.sh $(WS)

bench: build
	@bash tools/bench.sh $(WS)

bench-nav: nav
	@$(MAKE) --no-print-directory build
	@bash tools/bench_nav.sh $(WS)

view-check: build
	@bash tools/view_check.sh $(WS)

soak: build
	@bash tools/soak.sh $(WS)

lint: build
	@bash tools/lint.sh $(WS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(WS)
