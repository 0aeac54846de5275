# The container image: the portable programs of `make dist`, built on Debian 12 and run on its
# slim form as an unprivileged user, with the database in the /data volume.
#   docker build -t norrin .
#   docker run -d -p 8080:8080 -v norrin-data:/data --name norrin norrin

FROM debian:12 AS build
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends make \
 && rm -rf /var/lib/apt/lists/*
WORKDIR /src
COPY . .
# The same folder as `make dist`, then only what the container runs: the server and the
# libraries beside it (nr and its guide serve the desktop's AI channel, which docker mode lacks).
RUN make dist JOBS="$(nproc)" \
 && mv build-dist/norrin-*-linux-x86_64 /opt/norrin \
 && rm -rf /opt/norrin/nr /opt/norrin/norrin \
 && install -m 0755 scripts/container/healthcheck /opt/norrin/healthcheck

FROM debian:12-slim
# CA certificates for the catalogue sync over HTTPS; nothing else is installed.
RUN apt-get update \
 && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ca-certificates \
 && rm -rf /var/lib/apt/lists/* \
 && useradd --system --uid 10001 --user-group --home-dir /data --no-create-home \
      --shell /usr/sbin/nologin norrin \
 && mkdir /data \
 && chown norrin:norrin /data
COPY --from=build /opt/norrin /opt/norrin
ENV APP_RUNTIME_MODE=docker \
    APP_ADDR=:8080 \
    APP_DB_PATH=/data/norrin.db
USER norrin
VOLUME /data
EXPOSE 8080
HEALTHCHECK --interval=30s --timeout=10s --start-period=20s --retries=3 CMD ["/opt/norrin/healthcheck"]
ENTRYPOINT ["/opt/norrin/server"]
