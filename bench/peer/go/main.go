// A net/http server of the same shape as Norrin on the routes the peer benchmark drives, serving
// the same SQLite file with the same answers: the health check (which reads the schema catalogue),
// the JSON 404, the filament snapshot, the accessory snapshot and the accessory stock adjustment
// (a write transaction answered with the whole accessory snapshot). One database connection, as
// in Norrin, and one log line per request to standard error.
//
//	ADDR=127.0.0.1:8091 DB=norrin.db peer
package main

import (
	"context"
	"database/sql"
	"encoding/json"
	"errors"
	"log"
	"math"
	"net/http"
	"os"
	"strconv"
	"strings"
	"time"

	_ "github.com/mattn/go-sqlite3"
)

type envelope struct {
	Code    int         `json:"code"`
	Message string      `json:"message"`
	Data    interface{} `json:"data,omitempty"`
}

type health struct {
	AppName   string `json:"app_name"`
	Version   string `json:"version"`
	Status    string `json:"status"`
	Database  string `json:"database"`
	Timestamp string `json:"timestamp"`
}

type filamentSpec struct {
	ID              int64  `json:"id"`
	Brand           string `json:"brand"`
	Material        string `json:"material"`
	Series          string `json:"series"`
	ColorName       string `json:"color_name"`
	OfficialCode    string `json:"official_code"`
	ColorHex        string `json:"color_hex"`
	ColorFamily     string `json:"color_family"`
	ColorAppearance string `json:"color_appearance"`
	NominalWeightG  int    `json:"nominal_weight_g"`
	Notes           string `json:"notes"`
	CreatedAt       string `json:"created_at"`
	UpdatedAt       string `json:"updated_at"`
}

type purchaseBatch struct {
	ID            int64    `json:"id"`
	SpecID        int64    `json:"spec_id"`
	PurchaseDate  string   `json:"purchase_date"`
	Channel       string   `json:"channel"`
	Quantity      int      `json:"quantity"`
	UnitPrice     *float64 `json:"unit_price"`
	Currency      string   `json:"currency"`
	Packaging     string   `json:"packaging"`
	UnopenedCount int      `json:"unopened_count"`
	OpenedCount   int      `json:"opened_count"`
	DepletedCount int      `json:"depleted_count"`
	Notes         string   `json:"notes"`
	CreatedAt     string   `json:"created_at"`
	UpdatedAt     string   `json:"updated_at"`
}

type customOption struct {
	ID             int64  `json:"id"`
	Category       string `json:"category"`
	Value          string `json:"value"`
	ParentMaterial string `json:"parent_material,omitempty"`
	Source         string `json:"source"`
	SortOrder      int    `json:"sort_order"`
	CreatedAt      string `json:"created_at"`
}

type spoolerySnapshot struct {
	Specs   []filamentSpec  `json:"specs"`
	Batches []purchaseBatch `json:"batches"`
	Options []customOption  `json:"options"`
}

type accessoryItem struct {
	ID                int64  `json:"id"`
	Category          string `json:"category"`
	Name              string `json:"name"`
	SpecSize          string `json:"spec_size"`
	MaterialFinish    string `json:"material_finish"`
	Unit              string `json:"unit"`
	Quantity          int64  `json:"quantity"`
	LowStockThreshold int64  `json:"low_stock_threshold"`
	Location          string `json:"location"`
	PurchaseURL       string `json:"purchase_url"`
	Notes             string `json:"notes"`
	CreatedAt         string `json:"created_at"`
	UpdatedAt         string `json:"updated_at"`
}

type accessoryBatch struct {
	ID           int64    `json:"id"`
	ItemID       int64    `json:"item_id"`
	PurchaseDate string   `json:"purchase_date"`
	Channel      string   `json:"channel"`
	Quantity     int64    `json:"quantity"`
	TotalPrice   *float64 `json:"total_price"`
	Currency     string   `json:"currency"`
	Notes        string   `json:"notes"`
	CreatedAt    string   `json:"created_at"`
	UpdatedAt    string   `json:"updated_at"`
}

type accessoryEvent struct {
	ID        int64  `json:"id"`
	ItemID    int64  `json:"item_id"`
	Name      string `json:"name"`
	Spec      string `json:"spec_size"`
	Unit      string `json:"unit"`
	Mode      string `json:"mode"`
	Before    int64  `json:"before_qty"`
	After     int64  `json:"after_qty"`
	CreatedAt string `json:"created_at"`
	UndoneAt  string `json:"undone_at"`
	CanUndo   bool   `json:"can_undo"`
}

type accessorySnapshot struct {
	Events       []accessoryEvent  `json:"stock_events"`
	AdjustmentID int64             `json:"adjustment_id,omitempty"`
	StockBoxes   []json.RawMessage `json:"stock_boxes"`
	Boxes        []json.RawMessage `json:"boxes"`
	Items        []accessoryItem   `json:"items"`
	Batches      []accessoryBatch  `json:"batches"`
}

type adjustRequest struct {
	Mode     string `json:"mode"`
	Delta    int64  `json:"delta"`
	Quantity int64  `json:"quantity"`
}

var (
	errItemNotFound = errors.New("未找到对应配件规格")
	errNegative     = errors.New("配件库存不能为负数")
	errOverflow     = errors.New("库存数量超出范围")
	errInvalid      = errors.New("请求参数校验不通过")
)

type server struct{ db *sql.DB }

func writeJSON(w http.ResponseWriter, status int, v interface{}) {
	w.Header().Set("Content-Type", "application/json; charset=utf-8")
	w.WriteHeader(status)
	enc := json.NewEncoder(w)
	enc.SetEscapeHTML(false)
	_ = enc.Encode(v)
}

func writeError(w http.ResponseWriter, err error) {
	switch {
	case errors.Is(err, errInvalid):
		writeJSON(w, 400, envelope{Code: 40001, Message: err.Error()})
	case errors.Is(err, errItemNotFound):
		writeJSON(w, 404, envelope{Code: 40401, Message: err.Error()})
	case errors.Is(err, errNegative):
		writeJSON(w, 409, envelope{Code: 40901, Message: err.Error()})
	default:
		writeJSON(w, 500, envelope{Code: 50001, Message: err.Error()})
	}
}

func nowRFC3339() string { return time.Now().UTC().Format("2006-01-02T15:04:05Z") }

func (s *server) health(w http.ResponseWriter, r *http.Request) {
	h := health{AppName: "Norrin", Version: "0.3.0", Status: "ok", Database: "connected",
		Timestamp: time.Now().Format(time.RFC3339)}
	var one int
	err := s.db.QueryRowContext(r.Context(), "SELECT 1 FROM sqlite_master LIMIT 1").Scan(&one)
	if err != nil && !errors.Is(err, sql.ErrNoRows) {
		h.Status, h.Database = "degraded", "disconnected"
		writeJSON(w, 503, envelope{Code: 50001, Message: "数据库连接异常", Data: h})
		return
	}
	writeJSON(w, 200, envelope{Code: 0, Message: "ok", Data: h})
}

func (s *server) spoolerySnapshot(ctx context.Context) (spoolerySnapshot, error) {
	snap := spoolerySnapshot{Specs: []filamentSpec{}, Batches: []purchaseBatch{}, Options: []customOption{}}
	rows, err := s.db.QueryContext(ctx, `SELECT id, brand, material, series, color_name, official_code,
		color_hex, color_family, color_appearance, nominal_weight_g, notes, created_at, updated_at
		FROM filament_specs ORDER BY id DESC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x filamentSpec
		if err := rows.Scan(&x.ID, &x.Brand, &x.Material, &x.Series, &x.ColorName, &x.OfficialCode,
			&x.ColorHex, &x.ColorFamily, &x.ColorAppearance, &x.NominalWeightG, &x.Notes,
			&x.CreatedAt, &x.UpdatedAt); err != nil {
			rows.Close()
			return snap, err
		}
		snap.Specs = append(snap.Specs, x)
	}
	if err := rows.Err(); err != nil {
		return snap, err
	}
	rows, err = s.db.QueryContext(ctx, `SELECT id, spec_id, purchase_date, channel, quantity, unit_price,
		currency, packaging, unopened_count, opened_count, depleted_count, notes, created_at, updated_at
		FROM purchase_batches ORDER BY purchase_date DESC, id DESC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x purchaseBatch
		var price sql.NullFloat64
		if err := rows.Scan(&x.ID, &x.SpecID, &x.PurchaseDate, &x.Channel, &x.Quantity, &price,
			&x.Currency, &x.Packaging, &x.UnopenedCount, &x.OpenedCount, &x.DepletedCount, &x.Notes,
			&x.CreatedAt, &x.UpdatedAt); err != nil {
			rows.Close()
			return snap, err
		}
		if price.Valid {
			p := price.Float64
			x.UnitPrice = &p
		}
		snap.Batches = append(snap.Batches, x)
	}
	if err := rows.Err(); err != nil {
		return snap, err
	}
	rows, err = s.db.QueryContext(ctx, `SELECT id, category, value, parent_material, source, sort_order,
		created_at FROM custom_options ORDER BY sort_order ASC, id ASC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x customOption
		if err := rows.Scan(&x.ID, &x.Category, &x.Value, &x.ParentMaterial, &x.Source, &x.SortOrder,
			&x.CreatedAt); err != nil {
			rows.Close()
			return snap, err
		}
		snap.Options = append(snap.Options, x)
	}
	return snap, rows.Err()
}

func (s *server) getSpoolery(w http.ResponseWriter, r *http.Request) {
	snap, err := s.spoolerySnapshot(r.Context())
	if err != nil {
		writeError(w, err)
		return
	}
	writeJSON(w, 200, envelope{Code: 0, Message: "ok", Data: snap})
}

func readBoxes(ctx context.Context, tx *sql.Tx, priced int) ([]json.RawMessage, error) {
	out := []json.RawMessage{}
	rows, err := tx.QueryContext(ctx, "SELECT receipt FROM accessory_boxes WHERE priced=? ORDER BY id DESC", priced)
	if err != nil {
		return out, err
	}
	defer rows.Close()
	for rows.Next() {
		var receipt string
		if err := rows.Scan(&receipt); err != nil {
			return out, err
		}
		if !json.Valid([]byte(receipt)) {
			return out, errors.New("解析整盒入库记录失败")
		}
		out = append(out, json.RawMessage(receipt))
	}
	return out, rows.Err()
}

func (s *server) accessorySnapshot(ctx context.Context) (accessorySnapshot, error) {
	snap := accessorySnapshot{Events: []accessoryEvent{}, Items: []accessoryItem{}, Batches: []accessoryBatch{}}
	tx, err := s.db.BeginTx(ctx, &sql.TxOptions{ReadOnly: true})
	if err != nil {
		return snap, err
	}
	defer tx.Rollback()
	rows, err := tx.QueryContext(ctx, `SELECT id, category, name, spec_size, material_finish, unit, quantity,
		low_stock_threshold, location, purchase_url, notes, created_at, updated_at
		FROM accessory_items ORDER BY id DESC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x accessoryItem
		if err := rows.Scan(&x.ID, &x.Category, &x.Name, &x.SpecSize, &x.MaterialFinish, &x.Unit,
			&x.Quantity, &x.LowStockThreshold, &x.Location, &x.PurchaseURL, &x.Notes, &x.CreatedAt,
			&x.UpdatedAt); err != nil {
			rows.Close()
			return snap, err
		}
		snap.Items = append(snap.Items, x)
	}
	if err := rows.Err(); err != nil {
		return snap, err
	}
	rows, err = tx.QueryContext(ctx, `SELECT id, item_id, name, spec_size, unit, mode, before_qty, after_qty,
		created_at, undone_at, can_undo FROM accessory_events ORDER BY id DESC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x accessoryEvent
		if err := rows.Scan(&x.ID, &x.ItemID, &x.Name, &x.Spec, &x.Unit, &x.Mode, &x.Before, &x.After,
			&x.CreatedAt, &x.UndoneAt, &x.CanUndo); err != nil {
			rows.Close()
			return snap, err
		}
		snap.Events = append(snap.Events, x)
	}
	if err := rows.Err(); err != nil {
		return snap, err
	}
	if snap.StockBoxes, err = readBoxes(ctx, tx, 0); err != nil {
		return snap, err
	}
	if snap.Boxes, err = readBoxes(ctx, tx, 1); err != nil {
		return snap, err
	}
	rows, err = tx.QueryContext(ctx, `SELECT id, item_id, purchase_date, channel, quantity, total_price,
		currency, notes, created_at, updated_at FROM accessory_batches
		ORDER BY purchase_date DESC, id DESC`)
	if err != nil {
		return snap, err
	}
	for rows.Next() {
		var x accessoryBatch
		var price sql.NullFloat64
		if err := rows.Scan(&x.ID, &x.ItemID, &x.PurchaseDate, &x.Channel, &x.Quantity, &price,
			&x.Currency, &x.Notes, &x.CreatedAt, &x.UpdatedAt); err != nil {
			rows.Close()
			return snap, err
		}
		if price.Valid {
			p := price.Float64
			x.TotalPrice = &p
		}
		snap.Batches = append(snap.Batches, x)
	}
	if err := rows.Err(); err != nil {
		return snap, err
	}
	return snap, tx.Commit()
}

func (s *server) getAccessories(w http.ResponseWriter, r *http.Request) {
	snap, err := s.accessorySnapshot(r.Context())
	if err != nil {
		writeError(w, err)
		return
	}
	writeJSON(w, 200, envelope{Code: 0, Message: "ok", Data: snap})
}

func (s *server) adjust(ctx context.Context, id int64, req adjustRequest) (int64, error) {
	tx, err := s.db.BeginTx(ctx, nil)
	if err != nil {
		return 0, err
	}
	defer tx.Rollback()
	var current int64
	if err := tx.QueryRowContext(ctx, "SELECT quantity FROM accessory_items WHERE id=?", id).Scan(&current); err != nil {
		if errors.Is(err, sql.ErrNoRows) {
			return 0, errItemNotFound
		}
		return 0, err
	}
	next := req.Quantity
	if req.Mode == "delta" {
		if req.Delta > math.MaxInt64-current {
			return 0, errOverflow
		}
		next = current + req.Delta
		if next < 0 {
			next = 0
		}
	}
	if next < 0 {
		return 0, errNegative
	}
	if next == current {
		if req.Mode == "set" {
			if _, err := tx.ExecContext(ctx, "UPDATE accessory_events SET can_undo=0 WHERE item_id=? AND can_undo=1", id); err != nil {
				return 0, err
			}
		}
		return 0, tx.Commit()
	}
	now := nowRFC3339()
	if _, err := tx.ExecContext(ctx, "UPDATE accessory_items SET quantity=?,updated_at=? WHERE id=?", next, now, id); err != nil {
		return 0, err
	}
	res, err := tx.ExecContext(ctx, `INSERT INTO accessory_events (item_id, name, spec_size, unit, mode,
		before_qty, after_qty, created_at) SELECT id, name, spec_size, unit, ?, ?, ?, ? FROM accessory_items
		WHERE id=?`, req.Mode, current, next, now, id)
	if err != nil {
		return 0, err
	}
	event, err := res.LastInsertId()
	if err != nil {
		return 0, err
	}
	return event, tx.Commit()
}

func (s *server) postAdjust(w http.ResponseWriter, r *http.Request, idText string) {
	id, err := strconv.ParseInt(idText, 10, 64)
	if err != nil || id <= 0 {
		writeJSON(w, 400, envelope{Code: 40001, Message: "无效的 ID 参数"})
		return
	}
	var req adjustRequest
	if err := json.NewDecoder(r.Body).Decode(&req); err != nil || req.Mode == "" || req.Quantity < 0 {
		writeJSON(w, 400, envelope{Code: 40001, Message: "库存调整参数格式错误"})
		return
	}
	req.Mode = strings.TrimSpace(req.Mode)
	if req.Mode != "delta" && req.Mode != "set" {
		writeError(w, errInvalid)
		return
	}
	event, err := s.adjust(r.Context(), id, req)
	if err != nil {
		writeError(w, err)
		return
	}
	snap, err := s.accessorySnapshot(r.Context())
	if err != nil {
		writeError(w, err)
		return
	}
	snap.AdjustmentID = event
	writeJSON(w, 200, envelope{Code: 0, Message: "ok", Data: snap})
}

func (s *server) route(w http.ResponseWriter, r *http.Request) {
	path := r.URL.Path
	switch {
	case path == "/api/v1/health" && r.Method == http.MethodGet:
		s.health(w, r)
	case path == "/api/v1/spoolery/snapshot" && r.Method == http.MethodGet:
		s.getSpoolery(w, r)
	case path == "/api/v1/accessories/snapshot" && r.Method == http.MethodGet:
		s.getAccessories(w, r)
	case strings.HasPrefix(path, "/api/v1/accessories/") && strings.HasSuffix(path, "/adjust-stock") &&
		r.Method == http.MethodPost:
		s.postAdjust(w, r, strings.TrimSuffix(strings.TrimPrefix(path, "/api/v1/accessories/"), "/adjust-stock"))
	case strings.HasPrefix(path, "/api/"):
		writeJSON(w, 404, envelope{Code: 40401, Message: "接口不存在"})
	default:
		w.WriteHeader(200)
	}
}

func main() {
	addr := os.Getenv("ADDR")
	if addr == "" {
		addr = "127.0.0.1:8091"
	}
	path := os.Getenv("DB")
	if path == "" {
		log.Fatal("DB names the database file")
	}
	db, err := sql.Open("sqlite3", "file:"+path+"?_journal_mode=WAL&_synchronous=NORMAL&_foreign_keys=1&_busy_timeout=5000")
	if err != nil {
		log.Fatal(err)
	}
	db.SetMaxOpenConns(1)
	db.SetMaxIdleConns(1)
	db.SetConnMaxLifetime(0)
	if err := db.Ping(); err != nil {
		log.Fatal(err)
	}
	s := &server{db: db}
	logged := http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		start := time.Now()
		s.route(w, r)
		log.Printf("%s %s %s %v", r.RemoteAddr, r.Method, r.URL.Path, time.Since(start))
	})
	srv := &http.Server{Addr: addr, Handler: logged, ReadHeaderTimeout: 10 * time.Second,
		IdleTimeout: 75 * time.Second}
	log.Fatal(srv.ListenAndServe())
}
